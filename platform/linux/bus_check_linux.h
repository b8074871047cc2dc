// Whether a bus answers, before the D-Bus library is let near it: a daemon
// that takes connections but never answers (stopped or hung) would hold a
// connecting caller, and with it the user-interface thread, for the
// library's 25 seconds.
#pragma once

#include <optional>
#include <string>

namespace vmkt {

// The socket of the system bus when its (first) address is a Unix socket; an
// abstract name starts with a NUL. Nothing for other transports.
std::optional<std::string> systemBusSocket();

// What is at the socket: nothing that takes a connection (Absent), a daemon
// that takes it but does not answer its first line within the time (Silent),
// one that does (Answers), or Unknown when it is not for us to judge (a path
// too long for a socket address, no socket to try with).
enum class BusState { Unknown, Absent, Silent, Answers };
BusState busState(const std::string& path, int timeoutMs);

// The first step of both: connects to the socket and sends the first line
// of a connection, without waiting. The connected socket (`fd`, which the
// caller closes) becomes readable when the daemon answers; without one,
// `state` says why: Unknown or Absent.
struct BusLine {
    int fd = -1;
    BusState state = BusState::Unknown;
};
BusLine sendFirstLine(const std::string& path);

// Whether the bus daemon at the socket answers the first line of a
// connection within the time. True when it is not for us to judge: the
// library tries.
bool busAnswers(const std::string& path, int timeoutMs);

// Both: whether connecting to the system bus can hold the caller up.
bool systemBusAnswers(int timeoutMs);

// The socket of the session bus: the first address of
// DBUS_SESSION_BUS_ADDRESS, or the user's bus in XDG_RUNTIME_DIR where the
// library looks without one (when it is there). Nothing for other
// transports.
std::optional<std::string> sessionBusSocket();

// Whether the session bus takes connections but does not answer: connecting
// to it would hold the caller up.
bool sessionBusSilent(int timeoutMs);

} // namespace vmkt
