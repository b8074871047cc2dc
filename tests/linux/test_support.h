// Small tools the Linux service tests share: temporary directories, child
// processes, waiting with a deadline, and the pieces of a test world (a
// private D-Bus bus, Xvfb), each waited for on a real sign that it is ready
// and saying why in its own words when it does not come up.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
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

// Runs a program to its end; its exit code, or -1 when it did not exit
// normally within the timeout.
int run(const std::vector<std::string>& argv,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Polls the condition every few milliseconds until it holds or the timeout
// passes; gives its last value.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);

// A private D-Bus bus: dbus-daemon with the session configuration, listening
// on socketPath (by default "bus" in a temporary directory of its own),
// serving as the session or the system bus (the test points the matching
// environment variable at address()). Ready once the daemon has written both
// its address and its process id to the pipe it is given. When it does not
// come up, started() is false and error() says so with the daemon's own
// error output. `program` stands in for dbus-daemon in the helper's own
// tests.
class PrivateBus {
public:
    explicit PrivateBus(std::string socketPath = {}, const std::string& program = "dbus-daemon",
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~PrivateBus(); // stop()
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return pid_ > 0; }
    // "unix:path=…", known before the start.
    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }
    // Points DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS at the bus.
    enum class Kind { Session, System };
    void exportAs(Kind kind) const;
    // Ends the daemon (also a stopped one) and waits until it is gone.
    void stop();

private:
    std::optional<TempDir> dir_;
    std::string address_;
    std::string error_;
    pid_t pid_ = -1;
};

// Xvfb on a display number it picks itself: it writes the number to the pipe
// it is given (-displayfd) once it accepts connections, and the display then
// answers an X connection setup. When it does not come up, display() is empty
// and error() holds Xvfb's own error output. `program` stands in for Xvfb in
// the helper's own tests.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& screen = "320x240x24",
                            const std::string& program = "Xvfb",
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~VirtualDisplay(); // ended as asked, Xvfb removes its socket and lock file
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or nothing when Xvfb did not come up.
    const std::optional<std::string>& display() const { return display_; }
    bool running() const;
    const std::string& error() const { return error_; }

private:
    TempDir dir_;
    std::optional<std::string> display_;
    std::string error_;
    pid_t pid_ = -1;
};

// A private sound server of either kind a Linux desktop plays through,
// working in dir: PulseAudio, or PipeWire as a desktop session runs it (the
// daemon, WirePlumber with a private session bus, and the pulse server
// pipewire-pulse). It has a null sink named `sink` as its default sink and
// listens on dir/pulse/native; PULSE_SERVER is pointed there (and, for
// PipeWire, XDG_RUNTIME_DIR at dir and DBUS_SESSION_BUS_ADDRESS at its bus).
// Ready once `pactl info` answers and the sink is the default. When it does
// not come up, started() is false and error() holds the server's own words.
// `program` stands in for the server (pulseaudio, or pipewire) in the
// helper's own tests.
class SoundServer {
public:
    enum class Kind { PulseAudio, PipeWire };
    SoundServer(Kind kind, const std::string& dir, const std::string& sink = "t",
                const std::string& program = {});
    ~SoundServer(); // stop()
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool started() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Sends the signal to each of the server's processes (SIGSTOP freezes
    // the server, SIGCONT lets it go on).
    void signal(int sig) const;
    // Ends the server's processes with sig, the pulse server first, and
    // waits until they are gone (SIGKILL after a while); the bus stays.
    void stop(int sig = SIGTERM);

private:
    // Starts a process of the server; false (with error_ set) when it cannot.
    bool start(const std::vector<std::string>& argv, const std::string& name);
    // Waits until the condition holds while the server's processes live;
    // false (with error_ saying why, from the named log) when it does not.
    bool ready(const std::function<bool()>& condition, const std::string& name,
               const std::string& why);

    std::string dir_;
    std::string error_;
    std::optional<PrivateBus> bus_;
    std::vector<std::unique_ptr<Process>> processes_;
    std::vector<std::string> names_; // of the processes, for their logs
};

// Whether an X server answers a connection setup on the display (":N").
bool displayAnswers(const std::string& display);

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace vmkt::test
