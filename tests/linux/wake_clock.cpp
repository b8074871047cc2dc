// A clock reduced to its wake-up, for the tests that kill a clock or need one
// running beside them: sets the wake-up for the instant (UTC seconds) through
// the helper program given, or through the user's systemd manager on the
// session bus, prints the helper's process id (or the systemd timer's name)
// and "ok" (or "refused"), and waits to be killed. With "held", a child of the
// clock holds the clock's end of the helper's socket open beyond the clock's
// death (its process id is printed third), as anything the clock's
// descriptors leaked to would.
//   vmkt_wake_clock HELPER SECONDS [held]
//   vmkt_wake_clock --systemd SECONDS
#include "platform/linux/wake_helper_linux.h"
#include "platform/linux/wake_systemd_linux.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "held") == 0))
        return 2;
    const std::int64_t at = std::atoll(argv[2]) * 1000;
    if (std::strcmp(argv[1], "--systemd") == 0) {
        QCoreApplication app(argc, argv);
        vmkt::SystemdTimerProvider systemd;
        const bool set = systemd.set(at);
        std::printf("%s %s\n", qPrintable(systemd.timerUnit()), set ? "ok" : "refused");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    vmkt::WakeHelperProvider helper(argv[1]);
    const bool set = helper.set(at);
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
