/* Loaded with LD_PRELOAD into the program by tests/e2e/cli.sh: refuses every
 * handler for SIGTERM, as a system would where the signal cannot be watched,
 * and passes every other sigaction call on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
    typedef int (*Real)(int, const struct sigaction*, struct sigaction*);
    static Real real;
    if (sig == SIGTERM && act != 0) {
        errno = EINVAL;
        return -1;
    }
    if (!real)
        real = (Real)dlsym(RTLD_NEXT, "sigaction");
    return real(sig, act, old);
}
