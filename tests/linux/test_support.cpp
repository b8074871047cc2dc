/*
 * Starts child processes with posix_spawn, waits for them against deadlines and ends them. Process
 * and Conversation each own one child and reap it at most once, tracked by reaped_. Conversation
 * also owns one end of a socket pair and keeps partial lines in pending_. PrivateBus and
 * VirtualDisplay start their daemon with spawnWithPipe and read what it prints with readLines; on
 * failure they kill it with endChild and build error_ from its log with didNotStart. SoundServer
 * chains several Process objects and run() calls to pactl, checking each stage with ready(); the
 * environment variables it and exportAs set reach every child spawned later with environ.
 */
#include "tests/linux/test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp so children inherit the current environment, including what setenv
// changed at run time.
extern char** environ;

namespace vmkt::test {

namespace {

// The argument vector posix_spawn takes: the texts' own characters, ended by
// a null pointer; valid while argv is.
std::vector<char*> spawnArgs(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        // posix_spawn takes char* const[]; the strings are only read, and exec gives the child its
        // own copies.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

} // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR="/var/tmp" gives "/var/tmp/vmkt-test-XXXXXX"; an unset or empty TMPDIR falls back to
    // /tmp.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vmkt-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer rather
    // than the string's const data.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, e.g. when a test already removed
    // the directory.
    std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to /usr/bin:/bin; an empty entry, as in "a::b", means the current
    // directory, hence ".".
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

Process::Process(const std::vector<std::string>& argv, const std::string& logFile) {
    std::vector<char*> args = spawnArgs(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so the child reads end-of-file instead of the test's own input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // File actions run in order: descriptor 1 must be open before it is copied to 2, so both
    // streams append to the one log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0]; a nonzero result leaves pid_ at -1, so started() is
    // false.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    // stop(SIGKILL) waits up to its default 5 s, then kills again and waits up to 30 s more.
    if (started() && !reaped_) {
        stop(SIGKILL);
    }
}

void Process::signal(int sig) const {
    // Once reaped, the pid may belong to another process, so no signal is sent.
    if (started() && !reaped_) {
        ::kill(pid_, sig);
    }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (!started()) {
        return std::nullopt;
    }
    // A child can be reaped only once, so later calls return the cached status.
    if (reaped_) {
        return status_;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // With WNOHANG polled every millisecond the timeout holds; a timeout of 0 makes exactly
        // one check, as SoundServer::ready uses it.
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        // ECHILD means the child was reaped elsewhere (e.g. by ended()); it counts as ended with
        // status left at 0.
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            reaped_ = true;
            status_ = status;
            return status;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Process::stop(int sig, std::chrono::milliseconds timeout) {
    if (!started() || reaped_) {
        return;
    }
    ::kill(pid_, sig);
    if (!wait(timeout)) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(30));
    }
}

Conversation::Conversation(const std::vector<std::string>& argv, const std::string& logFile) {
    // On failure pid_ and socket_ stay -1, so send and readLine give up at once.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    std::vector<char*> args = spawnArgs(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // ends[1] is close-on-exec but its copies at 0 and 1 are not, so the child keeps exactly those
    // two.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The child gets an empty environment, and posix_spawn does no PATH search, so argv[0] must be
    // a path.
    char* noEnvironment[] = {nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), noEnvironment) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // Without closing the parent's copy of the child's end, recv would never see end-of-file when
    // the child exits.
    close(ends[1]);
    socket_ = ends[0];
}

Conversation::~Conversation() {
    // Hanging up first lets a child that reads until end-of-file finish within the 5 s wait.
    hangUp();
    if (started() && !wait(std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(30));
    }
}

bool Conversation::send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; a short send
    // counts as failure and is not continued.
    return socket_ >= 0 && ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(bytes.size());
}

std::optional<std::string> Conversation::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Lines already buffered are returned before touching the socket, so one recv holding
        // several lines serves several calls.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Time left is recomputed each round: with a 100 ms timeout and 40 ms spent, poll gets 60
        // ms.
        if (socket_ < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd p{socket_, POLLIN, 0};
        // A poll timeout or interruption loops; the next round either retries with the time left
        // or returns nothing.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
        // End-of-file or an error gives nothing; a last partial line without a newline stays in
        // pending_.
        if (n <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void Conversation::hangUp() {
    if (socket_ >= 0) {
        close(socket_);
        socket_ = -1;
    }
}

std::optional<int> Conversation::wait(std::chrono::milliseconds timeout) {
    if (!started())
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Polls with WNOHANG every millisecond until the deadline, as Process::wait does.
        const pid_t r = reaped_ ? pid_ : waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            return status;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    // The default log /dev/null discards the program's output.
    Process process(argv);
    if (!process.started()) {
        return -1;
    }
    const auto status = process.wait(timeout);
    if (!status) {
        // A child still running at the timeout is killed and reaped before the Process is
        // destroyed.
        process.stop(SIGKILL);
        return -1;
    }
    // A child ended by a signal gives -1, the same as a timeout.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            // One more check after the deadline, so a condition that came true during the last
            // sleep still counts.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string readFile(const std::string& path) {
    // A missing or unreadable file gives an empty string, not an error; didNotStart and running()
    // rely on that.
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // Fails when the file could not be opened or written; the daemons' empty logs are created this
    // way before each start.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

namespace {

// A child started from argv with the write end of a pipe as its descriptor
// pipeFd (1, its standard output, or 3), its other output appended to
// logFile; fd is the read end.
struct PipedChild {
    pid_t pid = -1;
    // The read end; the caller owns it and must close it.
    int fd = -1;
};

PipedChild spawnWithPipe(const std::vector<std::string>& argv, const std::string& logFile,
                         int pipeFd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    // Above 3, so that giving the child its descriptor is always a copy
    // (which clears close-on-exec).
    const int readEnd = fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    const int writeEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    // Only the copies at 10 or above remain, still close-on-exec; the child gets the write end
    // solely through the dup2 action.
    close(ends[0]);
    close(ends[1]);
    std::vector<char*> args = spawnArgs(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // With the pipe at 3, standard output joins standard error in the log; with the pipe at 1 the
    // dup2 below replaces it.
    if (pipeFd != 1) {
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    posix_spawn_file_actions_adddup2(&actions, writeEnd, pipeFd);
    PipedChild child;
    if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        // The pid value after a failed spawn is not relied on.
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go, or readLines would not see end-of-file when the child dies
    // and would wait out the timeout.
    close(writeEnd);
    if (child.pid <= 0) {
        close(readEnd);
        return {};
    }
    child.fd = readEnd;
    return child;
}

// Reads from fd until `lines` lines came, the writer closed it, or the
// timeout passed; gives what came.
std::string readLines(int fd, std::size_t lines, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string text;
    // Stops at the first read that brings the newline count to `lines`; text may hold more, e.g.
    // part of a next line.
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted poll retries with the time left recomputed.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the writer ended
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Whether the child has ended (and is reaped now).
bool ended(pid_t pid) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // Reaps as a side effect, discarding the status; ECHILD counts as gone, so a pid reaped
    // already does not wait out the timeout.
    return r == pid || (r < 0 && errno == ECHILD);
}

// Sends sig (and SIGCONT, so that a stopped child ends too), waits for the
// end, SIGKILL after the timeout.
void endChild(pid_t pid, int sig, std::chrono::milliseconds timeout) {
    ::kill(pid, sig);
    ::kill(pid, SIGCONT);
    // waitUntil checks every 2 ms.
    if (!waitUntil([&] { return ended(pid); }, timeout)) {
        ::kill(pid, SIGKILL);
        waitUntil([&] { return ended(pid); }, std::chrono::seconds(30));
    }
}

// "PIECE did not start (WHY):" and the piece's own output, indented.
std::string didNotStart(const std::string& piece, const std::string& why,
                        const std::string& logFile) {
    // Piece "Xvfb", why "no display number on its pipe" and log "fatal\n" give "Xvfb did not start
    // (no display number on its pipe):\n    fatal\n".
    std::string words = readFile(logFile);
    if (words.empty()) {
        words = "(it wrote nothing)\n";
    }
    std::string text = piece + " did not start (" + why + "):\n";
    std::istringstream lines(words);
    for (std::string line; std::getline(lines, line);) {
        text += "    " + line + "\n";
    }
    return text;
}

} // namespace

PrivateBus::PrivateBus(std::string socketPath, const std::string& program,
                       std::chrono::milliseconds timeout) {
    if (socketPath.empty()) {
        // dir_ is destroyed after the destructor's stop(), so the directory is removed only once
        // the daemon is gone.
        dir_.emplace();
        socketPath = *dir_ / "bus";
    }
    // "/tmp/vmkt-test-ab12cd/bus" gives "unix:path=/tmp/vmkt-test-ab12cd/bus", known before the
    // daemon runs.
    address_ = "unix:path=" + socketPath;
    // A socket left by a daemon that was killed would stop the next one.
    unlink(socketPath.c_str());
    const std::string log = socketPath + ".log";
    // Truncates an older log, so didNotStart shows only this run's output.
    writeFile(log, "");
    const PipedChild child =
        spawnWithPipe({program, "--session", "--nofork", "--nopidfile", "--address=" + address_,
                       "--print-address=1", "--print-pid=1"},
                      log, 1);
    if (child.pid <= 0) {
        error_ = program + " did not start: it could not be run";
        return;
    }
    std::istringstream lines(readLines(child.fd, 2, timeout));
    close(child.fd);
    std::string printedAddress;
    long printedPid = 0;
    for (std::string line; std::getline(lines, line);) {
        // A line with '=' is taken as the address and an all-digit line as the process id, in
        // either order.
        if (line.find('=') != std::string::npos) {
            printedAddress = line;
        } else if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            printedPid = std::stol(line);
        }
    }
    // The printed id must equal the spawned child's, so pid_ names the process that stop()
    // signals.
    if (printedAddress.empty() || printedPid != child.pid) {
        endChild(child.pid, SIGKILL, std::chrono::seconds(5));
        error_ = didNotStart(program, "no address and process id on its pipe", log);
        return;
    }
    pid_ = child.pid;
}

PrivateBus::~PrivateBus() {
    stop();
}

void PrivateBus::exportAs(Kind kind) const {
    // Overwrites any earlier value; children spawned later with environ see it.
    setenv(kind == Kind::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS",
           address_.c_str(), 1);
}

void PrivateBus::stop() {
    if (pid_ > 0) {
        endChild(pid_, SIGTERM, std::chrono::seconds(5));
        // Reset so a second stop, e.g. from the destructor after an explicit call, does nothing.
        pid_ = -1;
    }
}

VirtualDisplay::VirtualDisplay(const std::string& screen, const std::string& program,
                               std::chrono::milliseconds timeout) {
    // dir_ is constructed before this body runs, so the log lands in a fresh directory.
    const std::string log = dir_ / "xvfb.log";
    writeFile(log, "");
    // Taken before spawning, so the number wait and the answer wait share one timeout.
    const auto deadline = Clock::now() + timeout;
    const PipedChild child = spawnWithPipe(
        {program, "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen}, log,
        3);
    if (child.pid <= 0) {
        error_ = program + " did not start: it could not be run";
        return;
    }
    pid_ = child.pid;
    // A printed "7\n" becomes "7" and then the display ":7".
    std::string number = readLines(child.fd, 1, timeout);
    close(child.fd);
    if (!number.empty() && number.back() == '\n') {
        number.pop_back();
    }
    // Anything but digits, including an empty read after a timeout or exit, is a failure.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        endChild(pid_, SIGKILL, std::chrono::seconds(5));
        pid_ = -1;
        error_ = didNotStart(program, "no display number on its pipe", log);
        return;
    }
    const std::string display = ":" + number;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Stops early when Xvfb dies, and allows at least 1000 ms even if readLines used up the
    // timeout; the last running() tells a death from an answer.
    if (!waitUntil([&] { return displayAnswers(display) || !running(); },
                   std::max(left, std::chrono::milliseconds(1000))) ||
        !running()) {
        endChild(pid_, SIGKILL, std::chrono::seconds(5));
        pid_ = -1;
        error_ = didNotStart(program, "display " + display + " does not answer", log);
        return;
    }
    display_ = display;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        endChild(pid_, SIGTERM, std::chrono::seconds(5));
    }
}

bool VirtualDisplay::running() const {
    // kill(pid, 0) also succeeds for an unreaped zombie, so the state after the command name in
    // /proc/PID/stat is checked for Z.
    return pid_ > 0 && ::kill(pid_, 0) == 0 &&
           readFile("/proc/" + std::to_string(pid_) + "/stat").find(") Z") == std::string::npos;
}

SoundServer::SoundServer(Kind kind, const std::string& dir, const std::string& sink,
                         const std::string& program)
    : dir_(dir) {
    // Creates dir and dir/pulse as needed; this overload throws on failure.
    std::filesystem::create_directories(dir + "/pulse");
    const std::string socket = dir + "/pulse/native";
    // A leftover socket file would make binding that path fail.
    unlink(socket.c_str());
    // Set before any start, so the pulse server and every pactl run find this socket.
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    // pactl runs through run(), so each check takes up to its default 10 s.
    const auto answers = [] {
        return run({"pactl", "info"}) == 0;
    };
    if (kind == Kind::PulseAudio) {
        if (!start({program.empty() ? "pulseaudio" : program, "-n", "--daemonize=no",
                    "--exit-idle-time=-1", "--disable-shm=yes",
                    "--load=module-null-sink sink_name=" + sink + " norewinds=1",
                    "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                   "pulseaudio")) {
            return;
        }
        // Its failure leaves error_ set, which makes started() false.
        ready(answers, "pulseaudio", "it does not answer");
        return;
    }
    // Given a path, PrivateBus makes no temporary directory of its own.
    bus_.emplace(dir + "/bus");
    if (!bus_->started()) {
        error_ = bus_->error();
        return;
    }
    bus_->exportAs(PrivateBus::Kind::Session);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // Inherited values could send pipewire and its clients to another instance.
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    unsetenv("PIPEWIRE_REMOTE");
    const std::string graph = dir + "/pipewire-0";
    unlink(graph.c_str());
    // Short-circuiting stops at the first failing stage; start or ready has already set error_.
    // The graph socket must exist before WirePlumber and pipewire-pulse start.
    if (!start({program.empty() ? "pipewire" : program}, "pipewire") ||
        !ready([&] { return std::filesystem::is_socket(graph); }, "pipewire",
               "no socket pipewire-0") ||
        !start({"wireplumber"}, "wireplumber") || !start({"pipewire-pulse"}, "pipewire-pulse") ||
        !ready(answers, "pipewire-pulse", "it does not answer")) {
        return;
    }
    if (run({"pactl", "load-module", "module-null-sink", "sink_name=" + sink}) != 0) {
        error_ = didNotStart("pipewire-pulse", "no null sink", dir + "/pipewire-pulse.log");
        return;
    }
    // WirePlumber keeps the default sink; it takes a moment to come up.
    const std::string defaultSink = dir + "/default-sink.txt";
    // run() discards output, so the shell writes get-default-sink to a file; for sink "t" it must
    // read "t\n".
    ready(
        [&] {
            return run({"pactl", "set-default-sink", sink}) == 0 &&
                   run({"sh", "-c", "pactl get-default-sink >'" + defaultSink + "'"}) == 0 &&
                   readFile(defaultSink) == sink + "\n";
        },
        "wireplumber", "the null sink never became the default");
}

SoundServer::~SoundServer() {
    stop();
}

bool SoundServer::start(const std::vector<std::string>& argv, const std::string& name) {
    // The Process is kept even when it failed, so names_ stays index-parallel to processes_;
    // "pipewire" logs to dir/pipewire.log.
    processes_.push_back(std::make_unique<Process>(argv, dir_ + "/" + name + ".log"));
    names_.push_back(name);
    if (!processes_.back()->started()) {
        error_ = argv[0] + " did not start: it could not be run";
        return false;
    }
    return true;
}

bool SoundServer::ready(const std::function<bool()>& condition, const std::string& name,
                        const std::string& why) {
    std::optional<std::size_t> ended;
    const bool ok = waitUntil(
        [&] {
            for (std::size_t i = 0; i < processes_.size(); ++i) {
                // A zero timeout checks each process once; an ended one stops the wait early, and
                // ok alone is then not enough.
                if (processes_[i]->wait(std::chrono::milliseconds(0))) {
                    ended = i;
                    return true;
                }
            }
            return condition();
        },
        std::chrono::seconds(10));
    if (ok && !ended) {
        return true;
    }
    if (ended) {
        // The ended process's own log is blamed rather than the stage being waited for.
        error_ = didNotStart(names_[*ended], "it ended", dir_ + "/" + names_[*ended] + ".log");
    } else {
        error_ = didNotStart(name, why, dir_ + "/" + name + ".log");
    }
    return false;
}

void SoundServer::signal(int sig) const {
    for (const auto& p : processes_) {
        p->signal(sig);
    }
}

void SoundServer::stop(int sig) {
    // A stopped one ends only once it goes on.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        (*it)->signal(sig);
        (*it)->signal(SIGCONT);
        (*it)->stop(sig);
    }
    // After clearing, the destructor's stop() does nothing more; bus_ is left running.
    processes_.clear();
    names_.clear();
}

bool displayAnswers(const std::string& display) {
    if (display.size() < 2 || display[0] != ':') {
        return false;
    }
    // ":7" gives "/tmp/.X11-unix/X7", and ":7.0" gives the same; with no '.', npos - 1 takes the
    // rest of the string.
    const std::string path = "/tmp/.X11-unix/X" + display.substr(1, display.find('.') - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes keeps the trailing NUL from the zeroed struct.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool answers = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // The connection setup of the X protocol, little-endian, version
        // 11.0, no authorisation; the first byte of the reply is 1 on success.
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        pollfd p{fd, POLLIN, 0};
        unsigned char reply = 0;
        // Short-circuiting reads only after a full write and a readable reply within 2 s.
        answers = write(fd, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup) &&
                  poll(&p, 1, 2000) == 1 && read(fd, &reply, 1) == 1 && reply == 1;
    }
    // Closed on every path once the socket exists.
    close(fd);
    return answers;
}

} // namespace vmkt::test
