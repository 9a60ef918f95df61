/*
 * Draws six random letters or digits from one process-wide sequence; the state has no lock, so
 * threads must take turns.
 */
#include "files/temporary_name.hpp"

#include "files/os.hpp"

namespace rast::files::os {

namespace {

// The state of the sequence; 0: not started yet.
uint64_t g_name_state = 0;

uint64_t next_random() {
    if (g_name_state == 0)
        g_name_state = fresh_seed() ^ 0x9E3779B97F4A7C15ULL;
    // xorshift64*
    g_name_state ^= g_name_state >> 12;
    g_name_state ^= g_name_state << 25;
    g_name_state ^= g_name_state >> 27;
    return g_name_state * 0x2545F4914F6CDD1DULL;
}

}  // namespace

// Equal nonzero seeds repeat the same letters; 0 makes the next draw seed itself afresh.
void seed_temporary_names(uint64_t seed) {
    g_name_state = seed;
}

std::string temporary_letters() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t r = next_random();
    std::string letters;
    // Takes base-62 digits, lowest first: r = 63 gives "bbaaaa".
    for (int i = 0; i < 6; ++i, r /= 62)
        letters += kLetters[r % 62];
    return letters;
}

}  // namespace rast::files::os
