/*
 * Probes a D-Bus socket: finds it from the bus address environment variables, connects without
 * blocking, sends a NUL byte and a bare AUTH line, then waits up to the timeout for any reply.
 * busState sorts the outcome into Absent, Silent or Answers, and into Unknown when the path cannot
 * go into a socket address or no socket could be made; the bool helpers read those states.
 */
#include "platform/linux/bus_check_linux.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vmkt {

namespace {

// The socket of the first address of a bus address list; nothing for other
// transports.
std::optional<std::string> addressSocket(std::string address) {
    // Only the first address of a semicolon-separated list counts:
    // "unix:path=/a,guid=x;tcp:host=h" becomes "unix:path=/a,guid=x".
    address = address.substr(0, address.find(';'));
    if (!address.starts_with("unix:"))
        return std::nullopt;
    // Values escape bytes as %XX.
    const auto unescape = [](const std::string& v) {
        std::string out;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // A % with fewer than two characters after it is copied as it is.
            if (v[i] == '%' && i + 2 < v.size()) {
                out += static_cast<char>(std::strtol(v.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else {
                out += v[i];
            }
        }
        return out;
    };
    // Pairs start after "unix:" and are split at commas; the first path= or abstract= pair found
    // wins, whichever comes first.
    std::size_t start = 5;
    while (start <= address.size()) {
        const std::size_t end = std::min(address.find(',', start), address.size());
        const std::string pair = address.substr(start, end - start);
        if (pair.starts_with("path="))
            return unescape(pair.substr(5));
        if (pair.starts_with("abstract=")) {
            // An abstract socket's name begins with a zero byte.
            std::string name = unescape(pair.substr(9));
            name.insert(name.begin(), '\0');
            return name;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> systemBusSocket() {
    // An unset or empty variable falls back to the usual system bus socket path.
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return addressSocket(
        env != nullptr && *env != '\0' ? env : "unix:path=/var/run/dbus/system_bus_socket");
}

std::optional<std::string> sessionBusSocket() {
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0')
        return addressSocket(env);
    // Without an address the library looks for the user's bus in the runtime
    // folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        std::string path = std::string(runtime) + "/bus";
        // The runtime bus is taken only when the file exists, so a missing one means no socket
        // rather than Absent.
        if (access(path.c_str(), F_OK) == 0)
            return path;
    }
    return std::nullopt;
}

BusLine sendFirstLine(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return {}; // not ours to judge: the library tries
    std::memcpy(addr.sun_path, path.data(), path.size());
    // A file path's length includes its terminating NUL; an abstract name, which begins with NUL,
    // is measured exactly, since all its bytes make the name.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] != '\0'));
    // Non-blocking, so neither connect nor send can hold up the caller.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {};
    // An AUTH without a mechanism: the daemon answers with the ones it has.
    static const char kLine[] = "\0AUTH\r\n";
    // A refused connection and a short send both count as Absent; MSG_NOSIGNAL makes a closed peer
    // an error rather than a SIGPIPE.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
        send(fd, kLine, sizeof kLine - 1, MSG_NOSIGNAL) != sizeof kLine - 1) {
        close(fd);
        return {.fd = -1, .state = BusState::Absent};
    }
    return {.fd = fd, .state = BusState::Silent};
}

BusState busState(const std::string& path, int timeoutMs) {
    const BusLine line = sendFirstLine(path);
    if (line.fd < 0)
        return line.state;
    pollfd p{line.fd, POLLIN, 0};
    // Any readiness, a hang-up or error included, counts as an answer; only a timeout or a failed
    // poll counts as Silent.
    const BusState state = poll(&p, 1, timeoutMs) == 1 ? BusState::Answers : BusState::Silent;
    close(line.fd);
    return state;
}

bool busAnswers(const std::string& path, int timeoutMs) {
    const BusState state = busState(path, timeoutMs);
    return state == BusState::Answers || state == BusState::Unknown;
}

bool systemBusAnswers(int timeoutMs) {
    const auto socket = systemBusSocket();
    // A system bus on another transport has no socket to check and counts as answering.
    return !socket || busAnswers(*socket, timeoutMs);
}

bool sessionBusSilent(int timeoutMs) {
    const auto socket = sessionBusSocket();
    // Only a definite Silent gives true; Absent, Answers, Unknown or no socket all read as not
    // silent.
    return socket && busState(*socket, timeoutMs) == BusState::Silent;
}

} // namespace vmkt
