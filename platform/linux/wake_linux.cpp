#include "platform/linux/wake_linux.h"

#include "platform/linux/bus_check_linux.h"
#include "platform/linux/wake_helper_linux.h"
#include "platform/linux/wake_systemd_linux.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimeZone>
#include <QTimer>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

namespace vmkt {

namespace {

const QString kKdeService = QStringLiteral("org.kde.Solid.PowerManagement");
const QString kKdePath = QStringLiteral("/org/kde/Solid/PowerManagement");
// Enough for a daemon that answers; a missing one is seen before the call.
constexpr int kKdeTimeoutMs = 2000;
// How long a system bus may take to answer the first line of a connection.
constexpr int kBusCheckMs = 250;

// Finds out whether the bus daemon at the socket answers the first line of a
// connection, as busState does, but without waiting: the answer comes back
// through `done` from the event loop, at the latest after the time. Nothing
// runs once `context` is gone.
void probeBus(QObject* context, const std::string& path, int timeoutMs,
              std::function<void(bool)> done) {
    const auto finish = [context, done](bool answers) {
        QTimer::singleShot(0, context, [done, answers] { done(answers); });
    };
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return finish(true); // not ours to judge: the library tries
    std::memcpy(addr.sun_path, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] != '\0'));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return finish(true);
    static const char kLine[] = "\0AUTH\r\n";
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
        send(fd, kLine, sizeof kLine - 1, MSG_NOSIGNAL) != sizeof kLine - 1) {
        close(fd);
        return finish(false);
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    auto* timer = new QTimer(notifier);
    timer->setSingleShot(true);
    const auto end = [notifier, fd, done](bool answers) {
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

// ---- the alarm timer ----------------------------------------------------------

AlarmTimerProvider::~AlarmTimerProvider() {
    clear();
}

// The alarm timer needs CAP_WAKE_ALARM. A refusal for want of it is final for
// the run: the capability does not come later.
bool AlarmTimerProvider::set(std::int64_t utcMillis) {
    if (refused_)
        return false;
    if (fd_ < 0) {
        fd_ = timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0) {
            refused_ = errno == EPERM;
            return false;
        }
    }
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(utcMillis / 1000);
    due.it_value.tv_nsec = static_cast<long>(utcMillis % 1000 * 1000000);
    if (utcMillis <= 0)
        due.it_value = {0, 1}; // already due: a zero value would disarm it
    if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &due, nullptr) != 0) {
        refused_ = errno == EPERM;
        // Whatever the timer held before must not wake the machine beside
        // the path that takes this wake-up.
        clear();
        return false;
    }
    return true;
}

void AlarmTimerProvider::clear() {
    // Closing the timer ends it; a zero time does not disarm an alarm timer
    // on every kernel.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

WakeCheck AlarmTimerProvider::check() {
    const int fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {true, "can wake the machine"};
    }
    if (errno == EPERM)
        return {false, "refused, this process lacks CAP_WAKE_ALARM"};
    return {false, std::string("refused, ") + std::strerror(errno)};
}

std::optional<timespec> AlarmTimerProvider::due() const {
    itimerspec left{};
    if (fd_ < 0 || timerfd_gettime(fd_, &left) != 0 ||
        (left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0))
        return std::nullopt;
    // The kernel answers with the time left; the due instant is now plus it.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec due{now.tv_sec + left.it_value.tv_sec, now.tv_nsec + left.it_value.tv_nsec};
    if (due.tv_nsec >= 1000000000) {
        due.tv_nsec -= 1000000000;
        ++due.tv_sec;
    }
    return due;
}

// ---- KDE's power daemon -------------------------------------------------------

void KdeWakeupCallback::wakeupCallback(int) {
    if (onCalled)
        onCalled();
}

KdePowerProvider::KdePowerProvider() {
    callback_.onCalled = [this] {
        if (resumed)
            resumed();
    };
}

KdePowerProvider::~KdePowerProvider() {
    clear();
}

bool KdePowerProvider::set(std::int64_t utcMillis) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kKdeService).value())
        return false;
    if (!callbackRegistered_)
        callbackRegistered_ = bus.registerObject(QString::fromLatin1(kCallbackPath), &callback_,
                                                 QDBusConnection::ExportScriptableSlots);
    clear();
    QDBusMessage call = QDBusMessage::createMethodCall(kKdeService, kKdePath, kKdeService,
                                                       QStringLiteral("scheduleWakeup"));
    // The daemon counts whole seconds; rounding up keeps the wake-up from
    // coming before the instant asked for.
    const auto seconds = static_cast<qulonglong>((utcMillis + 999) / 1000);
    call << bus.baseService() << QVariant::fromValue(QDBusObjectPath(kCallbackPath)) << seconds;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kKdeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    bool ok = false;
    const auto cookie = reply.arguments().first().toUInt(&ok);
    if (!ok)
        return false;
    cookie_ = cookie;
    return true;
}

void KdePowerProvider::clear() {
    if (!cookie_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kKdeService, kKdePath, kKdeService,
                                                       QStringLiteral("clearWakeup"));
    call << static_cast<int>(*cookie_);
    QDBusConnection::sessionBus().send(call);
    cookie_.reset();
}

WakeCheck KdePowerProvider::check() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return {false, "not there, no session bus"};
    if (!bus.interface()->isServiceRegistered(kKdeService).value())
        return {false, "not there (Plasma's power daemon is not running)"};
    return {true, "can wake the machine"};
}

} // namespace vmkt
