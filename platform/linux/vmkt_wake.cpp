// vmkt-wake: the clock's helper that holds one wake-up of the machine for a
// user who may not use the kernel's alarm timer. Installed with the file
// capability cap_wake_alarm+ep and nothing else; it keeps no capability but
// that one, reads no environment and takes no arguments. The clock starts it
// and speaks the line protocol of wake_line.h over its standard input and
// output. When that closes (the clock ended or crashed), the helper ends and
// its alarm timer with it: no wake-up outlives the clock.
#include "platform/linux/wake_line.h"

#include <linux/capability.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Drops every capability but CAP_WAKE_ALARM from every set, the bounding set
// included where the process may, and forbids gaining any again.
bool keepOnlyWakeAlarm() {
    for (int cap = 0; cap <= CAP_LAST_CAP; ++cap) {
        if (cap != CAP_WAKE_ALARM)
            prctl(PR_CAPBSET_DROP, cap, 0, 0, 0); // refused without CAP_SETPCAP: nothing to drop
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << (CAP_WAKE_ALARM - 32);
    __user_cap_data_struct kept[2]{};
    kept[1].permitted = data[1].permitted & bit;
    kept[1].effective = data[1].permitted & bit;
    if (syscall(SYS_capset, &header, kept) != 0)
        return false;
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

bool writeAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t nowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

int alarmFd = -1;

void disarm() {
    // Closing the timer ends it; a zero time does not disarm an alarm timer
    // on every kernel.
    if (alarmFd >= 0) {
        close(alarmFd);
        alarmFd = -1;
    }
}

// Arms the alarm timer; the answer's words on failure.
std::string arm(std::int64_t seconds) {
    if (alarmFd < 0) {
        alarmFd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
        if (alarmFd < 0)
            return errno == EPERM ? "not permitted" : std::strerror(errno);
    }
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(seconds);
    if (timerfd_settime(alarmFd, TFD_TIMER_ABSTIME, &due, nullptr) != 0) {
        const int error = errno;
        disarm();
        return error == EPERM ? "not permitted" : std::strerror(error);
    }
    return {};
}

} // namespace

int main() {
    clearenv();
    // Only the conversation: nothing else the starter left open.
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
    signal(SIGPIPE, SIG_IGN);
    if (!keepOnlyWakeAlarm()) {
        writeAll("error cannot drop capabilities\n");
        return 1;
    }

    vmkt::wakeline::LineReader reader;
    bool open = true;
    char buffer[4096];
    while (open) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the clock has gone
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                    [&](std::string_view line, bool overlong) {
                        std::string answer;
                        if (overlong) {
                            answer = "error line too long";
                        } else {
                            const auto command = vmkt::wakeline::parse(line, nowSeconds());
                            answer = vmkt::wakeline::answerFor(command);
                            if (command.kind == vmkt::wakeline::Command::Kind::Set) {
                                if (const std::string error = arm(command.seconds); !error.empty())
                                    answer = "error " + error;
                            } else if (command.kind == vmkt::wakeline::Command::Kind::Clear) {
                                disarm();
                            }
                        }
                        open = open && writeAll(answer + "\n");
                    });
    }
    disarm();
    return 0;
}
