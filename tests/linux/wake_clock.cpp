// A clock reduced to its wake-up through the helper, for the test that kills
// a clock: sets the wake-up for the instant (UTC seconds) through the helper
// program given, prints the helper's process id and "ok" (or "refused"), and
// waits to be killed.
//   vmkt_wake_clock HELPER SECONDS
#include "platform/linux/wake_helper_linux.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    vmkt::WakeHelperProvider helper(argv[1]);
    const bool set = helper.set(std::atoll(argv[2]) * 1000);
    std::printf("%d %s\n", static_cast<int>(helper.pid()), set ? "ok" : "refused");
    std::fflush(stdout);
    for (;;)
        pause();
}
