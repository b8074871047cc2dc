#include "platform/linux/wake_linux.h"

#include "platform/linux/bus_check_linux.h"
#include "platform/linux/wake_helper_linux.h"
#include "platform/linux/wake_systemd_linux.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimeZone>
#include <QTimer>

#include <filesystem>
#include <unistd.h>

namespace vmkt {

namespace {

// How long a system bus may take to answer the first line of a connection.
constexpr int kBusCheckMs = 250;

// Finds out whether the bus daemon at the socket answers the first line of a
// connection, as busState does, but without waiting (the same first line,
// sendFirstLine): the answer comes back
// through `done` from the event loop, at the latest after the time. Nothing
// runs once `context` is gone.
void probeBus(QObject* context, const std::string& path, int timeoutMs,
              std::function<void(bool)> done) {
    const auto finish = [context, done](bool answers) {
        QTimer::singleShot(0, context, [done, answers] { done(answers); });
    };
    const BusLine line = sendFirstLine(path);
    if (line.fd < 0)
        return finish(line.state == BusState::Unknown); // Unknown: the library tries
    const int fd = line.fd;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    auto* timer = new QTimer(notifier);
    timer->setSingleShot(true);
    // The answer and the time-out may be due at the same turn of the loop (a
    // thread held up, a resume): whichever comes first stops the other, so the
    // probe ends once. A second close would take the descriptor that `done`
    // had just been given the number of (the resume connection's).
    const auto end = [notifier, timer, fd, done](bool answers) {
        timer->stop();
        notifier->setEnabled(false);
        notifier->deleteLater();
        close(fd);
        done(answers);
    };
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [end] { end(true); });
    QObject::connect(timer, &QTimer::timeout, notifier, [end] { end(false); });
    timer->start(timeoutMs);
}

} // namespace

std::int64_t utcForLocalMillis(std::int64_t localMillis) {
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(localMillis, QTimeZone::utc());
    // Local time as the C library reads it (TZ), which the time zone of the
    // system (QTimeZone::systemTimeZone) is not in every case; Qt 6.5 names
    // it as a zone, and later versions warn of the time spec.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const QDateTime local(wall.date(), wall.time(), QTimeZone::LocalTime);
#else
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
#endif
    if (local.isValid())
        return local.toMSecsSinceEpoch();
    // A time that the change to summer time skips: today's offset.
    return localMillis - std::int64_t{QDateTime::currentDateTime().offsetFromUtc()} * 1000;
}

std::string wakeHelperPath(const std::string& programPath) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(programPath).parent_path();
    const fs::path installed = dir.parent_path() / "libexec" / "vmkt" / "vmkt-wake";
    std::error_code error;
    if (fs::exists(installed, error))
        return installed.string();
    return (dir / "vmkt-wake").string();
}

std::vector<std::unique_ptr<WakeProvider>> defaultWakeProviders(const std::string& helperPath) {
    std::vector<std::unique_ptr<WakeProvider>> providers;
    providers.push_back(std::make_unique<AlarmTimerProvider>());
    providers.push_back(std::make_unique<SystemdTimerProvider>());
    providers.push_back(std::make_unique<WakeHelperProvider>(helperPath));
    providers.push_back(std::make_unique<KdePowerProvider>());
    return providers;
}

namespace {

std::string ownProgramPath() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace

// ---- the waker ----------------------------------------------------------------

LinuxWaker::LinuxWaker() : LinuxWaker(defaultWakeProviders(wakeHelperPath(ownProgramPath()))) {}

LinuxWaker::LinuxWaker(std::vector<std::unique_ptr<WakeProvider>> providers)
    : providers_(std::move(providers)) {
    for (auto& provider : providers_) {
        provider->resumed = [this] {
            if (onResumed)
                onResumed();
        };
    }
}

LinuxWaker::~LinuxWaker() {
    clear();
}

bool LinuxWaker::set(std::int64_t localMillis) {
    const std::int64_t utc = utcForLocalMillis(localMillis);
    for (std::size_t i = 0; i < providers_.size(); ++i) {
        if (providers_[i]->set(utc)) {
            if (holder_ >= 0 && holder_ != static_cast<int>(i))
                providers_[static_cast<std::size_t>(holder_)]->clear();
            holder_ = static_cast<int>(i);
            return true;
        }
        // A refusal leaves nothing of this path, whatever it held before.
        providers_[i]->clear();
        if (holder_ == static_cast<int>(i))
            holder_ = -1;
    }
    clear();
    return false;
}

void LinuxWaker::clear() {
    if (holder_ >= 0)
        providers_[static_cast<std::size_t>(holder_)]->clear();
    holder_ = -1;
}

void LinuxWaker::clearLeftovers() {
    for (auto& provider : providers_)
        provider->clearLeftovers();
}

WakeProvider* LinuxWaker::holder() const {
    return holder_ >= 0 ? providers_[static_cast<std::size_t>(holder_)].get() : nullptr;
}

void LinuxWaker::watchResume() {
    // After the strip has been shown: nothing at start-up waits for the bus.
    QTimer::singleShot(0, this, [this] { connectResume(); });
}

// A connection of our own, since the shared one is never tried again after a
// failure. Whether the system bus answers is found out first, without
// waiting: a bus that takes connections but never answers would hold the
// connecting thread for the library's 25 seconds. One that does not answer
// (or is not there yet) is tried again later, so that the clock hears
// resumes once it is back.
void LinuxWaker::connectResume() {
    if (resumeWatched_ || probing_)
        return;
    const auto socket = systemBusSocket();
    if (!socket) {
        busProbed(true);
        return;
    }
    probing_ = true;
    probeBus(this, *socket, kBusCheckMs, [this](bool answers) {
        probing_ = false;
        busProbed(answers);
    });
}

void LinuxWaker::busProbed(bool answers) {
    const QString name = QStringLiteral("vmkt-resume");
    if (answers) {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        if (bus.isConnected() &&
            bus.connect(QStringLiteral("org.freedesktop.login1"),
                        QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"),
                        QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)))) {
            // A round trip after the match rule: once it returns, the bus
            // has the rule, and a signal sent from now on reaches us.
            bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"));
            resumeWatched_ = true;
            return;
        }
        QDBusConnection::disconnectFromBus(name);
    }
    if (watchForSocket())
        return;
    QTimer::singleShot(busRetryMs_, this, [this] { connectResume(); });
}

// Ends the watch for the system bus socket, if there is one.
void LinuxWaker::stopWatchingForSocket() {
    if (socketWatch_ != nullptr && !socketWatch_->directories().isEmpty())
        socketWatch_->removePaths(socketWatch_->directories());
}

bool LinuxWaker::awaitingBusSocket() const {
    return socketWatch_ != nullptr && !socketWatch_->directories().isEmpty();
}

// A bus daemon that has not started (or is not there at all) has no socket
// yet: its folder is watched, and the bus tried once a file appears there,
// rather than every busRetryMs_ for as long as the clock runs. False when
// the socket is there (a daemon that does not answer) or cannot be watched:
// then the bus is tried again after a while.
bool LinuxWaker::watchForSocket() {
    const auto socket = systemBusSocket();
    if (!socket || socket->empty() || (*socket)[0] == '\0')
        return false;
    const std::filesystem::path path(*socket);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return false;
    if (socketWatch_ == nullptr) {
        socketWatch_ = new QFileSystemWatcher(this);
        connect(socketWatch_, &QFileSystemWatcher::directoryChanged, this, [this] {
            const auto socket = systemBusSocket();
            std::error_code error;
            if (socket && !std::filesystem::exists(std::filesystem::symlink_status(*socket, error)))
                return;
            stopWatchingForSocket();
            connectResume();
        });
    }
    const QString folder = QString::fromStdString(path.parent_path().string());
    if (!socketWatch_->directories().contains(folder)) {
        stopWatchingForSocket();
        if (!socketWatch_->addPath(folder))
            return false;
    }
    // The socket may have come while the watch was being set up.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        stopWatchingForSocket();
        QTimer::singleShot(0, this, [this] { connectResume(); });
    }
    return true;
}

void LinuxWaker::prepareForSleep(bool starting) {
    if (!starting && onResumed)
        onResumed();
}

} // namespace vmkt
