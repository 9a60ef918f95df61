// Times two commands in turn, A B A B ..., and prints the median of the
// pair-by-pair ratios A / B, the quartiles of those ratios and both medians:
//
//   pair_timer PAIRS A-ARGS... -- B-ARGS...
//   -> "ratio 1.030 q1 0.990 q3 1.070 a_ms 12.345 b_ms 11.987"
//
// Each run is started with posix_spawnp and waited for, standard
// output and error going to /dev/null, as hyperfine -N times a command: no
// shell in between. Runs in turn see the same state of the machine, so a
// burst of load from other work moves both sides of a pair; the median of
// the ratios sets aside the pairs that a burst hit on one side only, and the
// quartiles say how far the pairs spread. Two pairs of warm-up go first
// (page cache, dynamic loader). Exit status 2 when a command cannot start or
// fails.
//
// No peak memory here: a child started with posix_spawn shares this
// process's memory until it runs its program, and Linux counts that in the
// child's ru_maxrss. bench/compare.sh asks /usr/bin/time instead.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// The redirections of every run, made once.
class Quiet {
  public:
    Quiet() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    }
    ~Quiet() { posix_spawn_file_actions_destroy(&actions_); }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

[[noreturn]] void fail(const char* what, const char* command) {
    std::fprintf(stderr, "pair_timer: %s %s\n", what, command);
    std::exit(2);
}

double run_once(const Quiet& quiet, const std::vector<char*>& argv) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], quiet.get(), nullptr, argv.data(), environ) != 0) {
        fail("cannot start", argv[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            fail("cannot wait for", argv[0]);
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("failed:", argv[0]);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The value below which a fraction q of the sorted values lie, by linear
// interpolation between neighbours (q = 0.5: the median).
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

}  // namespace

int main(int argc, char** argv) {
    const std::span args(argv, static_cast<std::size_t>(argc));
    const int pairs = argc > 1 ? std::atoi(args[1]) : 0;
    std::vector<char*> a;
    std::vector<char*> b;
    bool second = false;
    for (char* arg : args.subspan(std::min<std::size_t>(2, args.size()))) {
        if (!second && std::string_view(arg) == "--") {
            second = true;
        } else {
            (second ? b : a).push_back(arg);
        }
    }
    if (pairs < 1 || a.empty() || b.empty()) {
        std::fprintf(stderr, "usage: pair_timer PAIRS A-COMMAND... -- B-COMMAND...\n");
        return 2;
    }
    a.push_back(nullptr);
    b.push_back(nullptr);
    const Quiet quiet;
    for (int i = 0; i < 2; ++i) {
        run_once(quiet, a);
        run_once(quiet, b);
    }
    std::vector<double> ta;
    std::vector<double> tb;
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        ta.push_back(run_once(quiet, a));
        tb.push_back(run_once(quiet, b));
        ratios.push_back(ta.back() / tb.back());
    }
    std::printf("ratio %.3f q1 %.3f q3 %.3f a_ms %.3f b_ms %.3f\n", quantile(ratios, 0.5),
                quantile(ratios, 0.25), quantile(ratios, 0.75), quantile(ta, 0.5),
                quantile(tb, 0.5));
    return 0;
}
