// vmkt-wake: the clock's helper that holds one wake-up of the machine for a
// user who may not use the kernel's alarm timer. Installed with the file
// capability cap_wake_alarm+ep and nothing else; it keeps no capability but
// that one, reads no environment and takes no arguments. The clock starts it
// and speaks the line protocol of wake_line.h over its standard input and
// output, one socket that the clock made.
//
// What it allows, and to whom:
//   - it serves only a user with a local session (logind's: at a seat of this
//     machine, not from the network, not a greeter's or a lock screen's), and
//     ends, its wake-up with it, when the user's last such session ends;
//   - one helper per user: a lock in the user's runtime directory
//     /run/user/UID (logind's, never taken from the environment);
//   - it ends with the process that started it, which must be the one that
//     made the socket, even when something else holds that socket open;
//     when the socket closes (the clock ended or crashed) it ends too.
// A refused helper answers its first line "error" and the reason, and ends.
#include "platform/linux/wake_line.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <systemd/sd-login.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Closes every descriptor but the conversation and standard error, however
// high the starter numbered them.
void closeInherited() {
    if (close_range(3, ~0U, 0) == 0)
        return;
    const long last = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < last; ++fd)
        close(static_cast<int>(fd));
}

// Ends this process when its starter ends, whoever holds the conversation's
// socket then. The starter is the process that made the socket; one that
// ended before the signal was asked for has left this process to another
// parent already, which the check after it sees.
bool endWithStarter() {
    ucred maker{};
    socklen_t size = sizeof maker;
    if (getsockopt(STDIN_FILENO, SOL_SOCKET, SO_PEERCRED, &maker, &size) != 0)
        return false;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        return false;
    return getppid() == maker.pid;
}

// Whether the user has a session that logind counts as local: at a seat, not
// from the network, of the class "user" (a greeter's, a lock screen's or a
// background session is not), and not closing.
bool hasLocalSession(uid_t uid) {
    char** sessions = nullptr;
    const int count = sd_uid_get_sessions(uid, 0, &sessions);
    bool local = false;
    for (int i = 0; i < count; ++i) {
        char* seat = nullptr;
        char* kind = nullptr;
        char* state = nullptr;
        if (sd_session_is_remote(sessions[i]) == 0 &&
            sd_session_get_seat(sessions[i], &seat) >= 0 &&
            sd_session_get_class(sessions[i], &kind) >= 0 && std::strcmp(kind, "user") == 0 &&
            sd_session_get_state(sessions[i], &state) >= 0 && std::strcmp(state, "closing") != 0)
            local = true;
        std::free(seat);
        std::free(kind);
        std::free(state);
        std::free(sessions[i]);
    }
    std::free(sessions);
    return local;
}

// Takes the user's one lock, held until this process ends; the refusal's
// words when it cannot.
std::string lockForUser(uid_t uid) {
    const std::string dir = "/run/user/" + std::to_string(uid);
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (folder < 0 || fstat(folder, &info) != 0 || info.st_uid != uid) {
        if (folder >= 0)
            close(folder);
        return "no runtime directory";
    }
    const int lock =
        openat(folder, "vmkt-wake.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(folder);
    if (lock < 0)
        return "no runtime directory";
    if (flock(lock, LOCK_EX | LOCK_NB) == 0)
        return {};
    // Another helper of this user holds it: "in use" only when this one could
    // have woken the machine, so that the answer says the path works.
    const int error = errno;
    close(lock);
    if (error != EWOULDBLOCK)
        return std::strerror(error);
    const int probe = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
    if (probe < 0)
        return errno == EPERM ? "not permitted" : std::strerror(errno);
    close(probe);
    return "in use by another clock of this user";
}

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
    closeInherited();
    signal(SIGPIPE, SIG_IGN);
    if (!keepOnlyWakeAlarm()) {
        writeAll("error cannot drop capabilities\n");
        return 1;
    }
    if (!endWithStarter()) {
        writeAll("error not started by its clock\n");
        return 1;
    }
    // Session changes are watched from before the first look at the
    // sessions: the user's last local session ending ends the helper.
    sd_login_monitor* sessions = nullptr;
    const uid_t uid = getuid();
    // Without logind's state to watch there is no local session either.
    const std::string refusal =
        sd_login_monitor_new("session", &sessions) < 0 || !hasLocalSession(uid) ? "no local session"
                                                                                : lockForUser(uid);

    vmkt::wakeline::LineReader reader;
    bool open = true;
    char buffer[4096];
    while (open) {
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0},
                           {refusal.empty() ? sd_login_monitor_get_fd(sessions) : -1, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready[1].revents != 0) {
            sd_login_monitor_flush(sessions);
            if (!hasLocalSession(uid))
                break;
        }
        if (ready[0].revents == 0)
            continue;
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the clock has gone
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                    [&](std::string_view line, bool overlong) {
                        if (!open)
                            return;
                        std::string answer;
                        if (!refusal.empty()) {
                            answer = "error " + refusal;
                            open = false;
                        } else if (overlong) {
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
                        open = writeAll(answer + "\n") && open;
                    });
    }
    disarm();
    sd_login_monitor_unref(sessions);
    return refusal.empty() ? 0 : 1;
}
