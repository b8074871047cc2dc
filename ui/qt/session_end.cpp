/*
 * Forwards the session's end to the view: a Quit event on the application, caught by an event
 * filter, or SIGTERM once watchTermination has run. The signal reaches the event loop through a
 * socket pair: the handler writes one byte, and a socket notifier on the other end drains it and
 * calls end, so the view's work runs outside the handler.
 */
#include "ui/qt/session_end.h"

#include "ui/qt/view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vmkt {

namespace {

// The signal handler writes a byte into one end; the event loop reads the
// other.
int terminationPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    // Only write is used here, as it may be called from a signal handler; a failed write is
    // ignored.
    [[maybe_unused]] const ssize_t n = write(terminationPipe[0], &byte, 1);
}

} // namespace

SessionEnd::SessionEnd(QtView& view, QObject* parent) : QObject(parent), view_(view) {
    QCoreApplication::instance()->installEventFilter(this);
}

SessionEnd::~SessionEnd() {
    // Only an object that installed the handler puts the default back.
    if (termination_)
        std::signal(SIGTERM, SIG_DFL);
}

bool SessionEnd::watchTermination() {
    if (termination_)
        return true;
    // The socket pair is made once per process and reused; nonblocking, so the drain loop stops
    // when it is empty.
    if (terminationPipe[0] < 0 &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, terminationPipe) != 0)
        return false;
    termination_ = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, this);
    connect(termination_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (read(terminationPipe[1], bytes, sizeof bytes) > 0) {
        }
        end();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0;
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        end();
        // Returning true swallows the Quit, so the application does not quit by itself; it ends
        // through endSession instead.
        return true;
    }
    return false;
}

bool SessionEnd::queryEnd() {
    return view_.queryEndSession();
}

void SessionEnd::end() {
    view_.endSession();
}

} // namespace vmkt
