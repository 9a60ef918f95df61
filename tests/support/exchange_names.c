/* Exchanges two names in one folder or two, atomically and as fast as it
 * can, as someone racing a writer would: at any moment each name is one of
 * the two files (or links, or folders), never missing.
 *
 *   exchange_names NAME1 NAME2 [SECONDS [LINK_TARGET]]
 *
 * It stops after SECONDS (none or 0: until a signal ends it; SIGTERM and
 * SIGINT end it as the time limit does), prints how many exchanges it made
 * and exits 0. An exchange that fails for good (a name gone, no permission)
 * ends it with a message, the count and status 1. Linux only: renameat2 with
 * RENAME_EXCHANGE.
 *
 * With LINK_TARGET, one of the names is a symbolic link to it that a writer
 * may replace by renaming a file over it: when neither name is a link any
 * more, a new link is made beside NAME2 and renamed over it, as an attacker
 * would put it back. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* glibc has wrapped the call since 2.28; before it, the system call. */
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
static int exchange(const char* a, const char* b) {
    return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}
#else
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif
static int exchange(const char* a, const char* b) {
    return (int)syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}
#endif

static volatile sig_atomic_t stop = 0;

static void on_signal(int signal) {
    (void)signal;
    stop = 1;
}

/* Whether `name` is a symbolic link now. */
static int is_link(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

/* Puts a link to `target` at `name` when neither `name` nor `other` is
 * one; 1 when it did, 0 when there was one, -1 when it failed. */
static int put_link_back(const char* target, const char* name, const char* other) {
    char fresh[4096];
    if (is_link(name) || is_link(other))
        return 0;
    if (snprintf(fresh, sizeof fresh, "%s.relink", name) >= (int)sizeof fresh) {
        errno = ENAMETOOLONG;
        return -1;
    }
    unlink(fresh);
    if (symlink(target, fresh) != 0)
        return -1;
    if (rename(fresh, name) != 0) {
        const int error = errno;
        unlink(fresh);
        errno = error;
        return -1;
    }
    return 1;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    double seconds = 0;
    char* end = NULL;
    struct sigaction sa;
    const char* target = NULL;
    unsigned long long exchanges = 0;
    unsigned long long links_back = 0;
    unsigned long tries = 0;
    int status = 0;
    double deadline;

    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: exchange_names NAME1 NAME2 [SECONDS [LINK_TARGET]]\n");
        return 2;
    }
    if (argc == 5)
        target = argv[4];
    if (argc >= 4) {
        seconds = strtod(argv[3], &end);
        if (end == argv[3] || *end != '\0' || seconds < 0) {
            fprintf(stderr, "exchange_names: bad time limit '%s'\n", argv[3]);
            return 2;
        }
    }
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    deadline = now() + seconds;
    while (!stop) {
        if (exchange(argv[1], argv[2]) == 0) {
            ++exchanges;
        } else if (errno != EINTR && errno != EBUSY && errno != EAGAIN) {
            /* EINTR: a signal (then the loop ends); EBUSY, EAGAIN: the
             * kernel asks for another try. Anything else will not pass. */
            fprintf(stderr, "exchange_names: %s <-> %s: %s\n", argv[1], argv[2], strerror(errno));
            status = 1;
            break;
        }
        /* The clock and the link are looked at every 64 tries: the
         * exchanges stay back to back. */
        if ((++tries & 63) != 0)
            continue;
        if (seconds > 0 && now() >= deadline)
            break;
        if (target != NULL) {
            const int put = put_link_back(target, argv[2], argv[1]);
            if (put < 0) {
                fprintf(stderr, "exchange_names: a link to %s at %s: %s\n", target, argv[2],
                        strerror(errno));
                status = 1;
                break;
            }
            links_back += (unsigned)put;
        }
    }
    printf("exchange_names: %llu exchanges, %llu links put back\n", exchanges, links_back);
    return status;
}
