// Small tools the Linux service tests share: temporary directories, child
// processes and waiting with a deadline.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vmkt::test {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The full path of a program found on PATH, or nothing.
std::optional<std::string> findProgram(const std::string& name);

// A child process started from argv (argv[0] looked up on PATH) with the
// current environment; its output goes to logFile (or /dev/null).
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& logFile = "/dev/null");
    ~Process(); // kills (SIGKILL) and reaps the child if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    void signal(int sig) const;
    // Waits for the child to end; its exit status (as waitpid gives it), or
    // nothing when it still runs after the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Sends sig, then waits for the end (SIGKILL after the timeout).
    void stop(int sig = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// A child process whose standard input and output are one socket, for a
// conversation in lines; its standard error goes to logFile. The environment
// is empty unless given.
class Conversation {
public:
    Conversation(const std::vector<std::string>& argv, const std::string& logFile = "/dev/null");
    ~Conversation(); // closes the socket, then ends the child as Process does
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    bool send(const std::string& bytes);
    // The next line (without its newline), or nothing when none came in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Closes this end: the child reads the end of its input.
    void hangUp();
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int socket_ = -1;
    bool reaped_ = false;
    std::string pending_;
};

// A private D-Bus daemon (dbus-daemon, session configuration) in a temporary
// directory, ended with the object. With a variable name, its address is put
// into that environment variable (DBUS_SESSION_BUS_ADDRESS or
// DBUS_SYSTEM_BUS_ADDRESS), which must happen before the D-Bus library first
// reads it.
class PrivateBus {
public:
    explicit PrivateBus(const char* variable = nullptr);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    bool running() const { return pid_ > 0; }
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    std::string address_;
    pid_t pid_ = -1;
};

// Runs a program to its end; its exit code, or -1 when it did not exit
// normally within the timeout.
int run(const std::vector<std::string>& argv,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Polls the condition every few milliseconds until it holds or the timeout
// passes; gives its last value.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace vmkt::test
