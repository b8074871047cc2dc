// Whether the system bus answers, before the D-Bus library is let near it: a
// daemon that takes connections but never answers (stopped or hung) would
// hold a connecting caller, and with it the user-interface thread, for the
// library's 25 seconds.
#pragma once

#include <optional>
#include <string>

namespace vmkt {

// The socket of the system bus when its (first) address is a Unix socket; an
// abstract name starts with a NUL. Nothing for other transports.
std::optional<std::string> systemBusSocket();

// Whether the bus daemon at the socket answers the first line of a
// connection within the time. True when it is not for us to judge (a path
// too long for a socket address, no socket to try with): the library tries.
bool busAnswers(const std::string& path, int timeoutMs);

// Both: whether connecting to the system bus can hold the caller up.
bool systemBusAnswers(int timeoutMs);

} // namespace vmkt
