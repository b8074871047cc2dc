#include "platform/linux/wake_helper_linux.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vmkt {

namespace {

// The helper answers at once; this is for a machine under load.
constexpr int kAnswerTimeoutMs = 2000;

} // namespace

WakeHelperProvider::WakeHelperProvider(std::string path) : path_(std::move(path)) {}

WakeHelperProvider::~WakeHelperProvider() {
    stop();
}

bool WakeHelperProvider::start() {
    if (pid_ > 0)
        return true;
    if (access(path_.c_str(), X_OK) != 0)
        return false;
    // One socket for both directions: a write to a helper that has gone
    // fails instead of raising SIGPIPE in the clock.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>("vmkt-wake"), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int result = posix_spawn(&pid, path_.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (result != 0) {
        close(ends[0]);
        return false;
    }
    pid_ = pid;
    socket_ = ends[0];
    pending_.clear();
    return true;
}

void WakeHelperProvider::stop() {
    if (pid_ <= 0)
        return;
    // The helper ends when its input closes, and its wake-up with it.
    close(socket_);
    socket_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pid_ = -1;
    armed_ = false;
}

std::optional<std::string> WakeHelperProvider::ask(const std::string& line) {
    const std::string out = line + "\n";
    if (send(socket_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        stop();
        return std::nullopt;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string answer = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return answer;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{socket_, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[256];
        const ssize_t n = ready > 0 ? recv(socket_, buffer, sizeof buffer, 0) : -1;
        if (n <= 0) {
            stop();
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WakeHelperProvider::set(std::int64_t utcMillis) {
    if (refused_)
        return false;
    if (!start()) {
        refused_ = true;
        return false;
    }
    // Whole seconds, rounded up: the wake-up never comes before the instant.
    const std::int64_t seconds = (utcMillis + 999) / 1000;
    const auto answer = ask("set " + std::to_string(seconds));
    if (answer == "ok") {
        armed_ = true;
        return true;
    }
    if (answer == "error not permitted") {
        // Installed without the capability: it stays so for the run.
        refused_ = true;
        stop();
        return false;
    }
    // Any other refusal leaves the helper's earlier wake-up armed (and no
    // answer has ended the helper): it goes, so that only the path that
    // takes this one wakes the machine.
    clear();
    return false;
}

void WakeHelperProvider::clear() {
    if (pid_ <= 0 || !armed_)
        return;
    if (ask("clear") != "ok")
        stop(); // ending the helper ends its wake-up too
    armed_ = false;
}

WakeCheck WakeHelperProvider::check() {
    if (access(path_.c_str(), X_OK) != 0)
        return {false, "not installed (" + path_ + ")"};
    WakeHelperProvider trial(path_);
    if (!trial.start())
        return {false, "cannot be started (" + path_ + ")"};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto answer = trial.ask("set " + std::to_string(now.tv_sec + 86400));
    if (answer == "ok") {
        trial.ask("clear");
        return {true, "can wake the machine (" + path_ + ")"};
    }
    if (answer == "error not permitted")
        return {false, "refused, it lacks the capability (setcap cap_wake_alarm+ep " + path_ + ")"};
    // The helper refuses a second one of the same user only when it could
    // have woken the machine itself.
    if (answer == "error in use by another clock of this user")
        return {true, "can wake the machine, in use by another clock of this user (" + path_ + ")"};
    std::string reason = answer.value_or("no answer");
    if (reason.starts_with("error "))
        reason.erase(0, 6);
    return {false, "refused, " + reason + " (" + path_ + ")"};
}

} // namespace vmkt
