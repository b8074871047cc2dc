// A clock reduced to its wake-up through the helper, for the tests that kill
// a clock: sets the wake-up for the instant (UTC seconds) through the helper
// program given, prints the helper's process id and "ok" (or "refused"), and
// waits to be killed. With "held", a child of the clock holds the clock's end
// of the helper's socket open beyond the clock's death (its process id is
// printed third), as anything the clock's descriptors leaked to would.
//   vmkt_wake_clock HELPER SECONDS [held]
#include "platform/linux/wake_helper_linux.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "held") == 0))
        return 2;
    vmkt::WakeHelperProvider helper(argv[1]);
    const bool set = helper.set(std::atoll(argv[2]) * 1000);
    pid_t holder = 0;
    if (argc == 4) {
        std::fflush(stdout);
        holder = fork();
        if (holder == 0) {
            for (;;)
                pause();
        }
    }
    std::printf("%d %s %d\n", static_cast<int>(helper.pid()), set ? "ok" : "refused",
                static_cast<int>(holder));
    std::fflush(stdout);
    for (;;)
        pause();
}
