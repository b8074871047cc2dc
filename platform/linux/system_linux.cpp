#include "platform/linux/system_linux.h"

#include "platform/linux/bus_check_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// Xlib's macros (Bool, Status, None, ...) clash with Qt: keep it last.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace vmkt {

namespace {

// Calls a method of logind's manager with no reply expected: nothing waits
// for logind, and a refusal changes nothing here. Connecting fails at once
// when there is no bus, and is not tried when the bus does not answer.
void callLogind(const char* method) {
    // A connection of our own, made again once lost: the shared system bus
    // connection is never retried after a failure.
    const QString name = QStringLiteral("vmkt-logind");
    QDBusConnection bus(name);
    if (!bus.isConnected()) {
        const auto socket = systemBusSocket();
        if (socket && !busAnswers(*socket, 1000))
            return;
        QDBusConnection::disconnectFromBus(name);
        bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    }
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(method));
    call << false; // interactive: no authentication dialog
    bus.send(call);
}

int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

LinuxSystem::LinuxSystem() = default;

LinuxSystem::LinuxSystem(std::vector<std::unique_ptr<WakeProvider>> providers)
    : waker_(std::move(providers)) {}

LinuxSystem::~LinuxSystem() {
    releaseInhibitor();
}

void LinuxSystem::holdAwake(bool hold) {
    holdWanted_ = hold;
    if (!hold) {
        releaseInhibitor();
        return;
    }
    if (inhibitorFd_ >= 0 || inhibitPending_)
        return;
    // The connection that hears resumes: it is there once the system bus
    // has been seen to answer, and asking on it holds up nothing.
    QDBusConnection bus(QStringLiteral("vmkt-resume"));
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:handle-lid-switch:idle") << QStringLiteral("Vemko闹钟")
         << QStringLiteral("闹铃即将响起") << QStringLiteral("block");
    inhibitPending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &replies_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &replies_,
                     [this](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         inhibitPending_ = false;
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                         if (reply.isError() || !reply.value().isValid())
                             return;
                         // The reply's descriptor closes with it: a copy of our own.
                         const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                         if (fd < 0)
                             return;
                         if (holdWanted_ && inhibitorFd_ < 0)
                             inhibitorFd_ = fd;
                         else
                             ::close(fd); // let go while it was asked for
                     });
}

void LinuxSystem::releaseInhibitor() {
    if (inhibitorFd_ >= 0) {
        ::close(inhibitorFd_);
        inhibitorFd_ = -1;
    }
}

std::string LinuxSystem::programPath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// The machine's own lock would block the operation asked for.
void LinuxSystem::powerOff() {
    holdAwake(false);
    callLogind("PowerOff");
}

void LinuxSystem::suspend() {
    holdAwake(false);
    callLogind("Suspend");
}

void LinuxSystem::displayOff() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return;
    }
    int eventBase = 0, errorBase = 0;
    if (DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display)) {
        // Xlib's default handler would end the program on a protocol error.
        const auto previous = XSetErrorHandler(ignoreXError);
        DPMSEnable(display);
        DPMSForceLevel(display, DPMSModeOff);
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    XCloseDisplay(display);
}

} // namespace vmkt
