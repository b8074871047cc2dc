#include "platform/linux/wake_linux.h"

#include "platform/linux/bus_check_linux.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QTimer>

#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace vmkt {

namespace {

const QString kKdeService = QStringLiteral("org.kde.Solid.PowerManagement");
const QString kKdePath = QStringLiteral("/org/kde/Solid/PowerManagement");
// Enough for a daemon that answers; a missing one is seen before the call.
constexpr int kKdeTimeoutMs = 2000;
// How long the user-interface thread may wait to see whether the system bus
// answers, and when a bus that did not is tried again.
constexpr int kBusCheckMs = 250;
constexpr int kBusRetryMs = 30000;

} // namespace

std::int64_t utcForLocalMillis(std::int64_t localMillis) {
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(localMillis, Qt::UTC);
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    if (local.isValid())
        return local.toMSecsSinceEpoch();
    // A time that the change to summer time skips: today's offset.
    return localMillis - std::int64_t{QDateTime::currentDateTime().offsetFromUtc()} * 1000;
}

void KdeWakeupCallback::wakeupCallback(int) {
    if (onCalled)
        onCalled();
}

LinuxWaker::LinuxWaker() {
    callback_.onCalled = [this] {
        if (onResumed)
            onResumed();
    };
}

LinuxWaker::~LinuxWaker() {
    clear();
}

bool LinuxWaker::set(std::int64_t localMillis) {
    const std::int64_t utc = utcForLocalMillis(localMillis);
    if (setAlarmTimer(utc)) {
        clearKde();
        path_ = Path::AlarmTimer;
        return true;
    }
    if (setKde(utc)) {
        path_ = Path::KdePowerDaemon;
        return true;
    }
    clear();
    return false;
}

void LinuxWaker::clear() {
    // Closing the timer ends it; a zero time does not disarm an alarm timer
    // on every kernel.
    if (alarmFd_ >= 0) {
        ::close(alarmFd_);
        alarmFd_ = -1;
    }
    clearKde();
    path_ = Path::None;
}

std::optional<timespec> LinuxWaker::alarmTimerDue() const {
    itimerspec left{};
    if (alarmFd_ < 0 || timerfd_gettime(alarmFd_, &left) != 0 ||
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

// The alarm timer needs CAP_WAKE_ALARM. A refusal is final for the run: the
// capability does not come later.
bool LinuxWaker::setAlarmTimer(std::int64_t utcMillis) {
    if (alarmRefused_)
        return false;
    if (alarmFd_ < 0) {
        alarmFd_ = timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC);
        if (alarmFd_ < 0) {
            alarmRefused_ = true;
            return false;
        }
    }
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(utcMillis / 1000);
    due.it_value.tv_nsec = static_cast<long>(utcMillis % 1000 * 1000000);
    if (utcMillis <= 0)
        due.it_value = {0, 1}; // already due: a zero value would disarm it
    if (timerfd_settime(alarmFd_, TFD_TIMER_ABSTIME, &due, nullptr) != 0) {
        alarmRefused_ = errno == EPERM;
        return false;
    }
    return true;
}

bool LinuxWaker::setKde(std::int64_t utcMillis) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kKdeService).value())
        return false;
    if (!callbackRegistered_)
        callbackRegistered_ = bus.registerObject(QString::fromLatin1(kCallbackPath), &callback_,
                                                 QDBusConnection::ExportScriptableSlots);
    clearKde();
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
    kdeCookie_ = cookie;
    return true;
}

void LinuxWaker::clearKde() {
    if (!kdeCookie_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kKdeService, kKdePath, kKdeService,
                                                       QStringLiteral("clearWakeup"));
    call << static_cast<int>(*kdeCookie_);
    QDBusConnection::sessionBus().send(call);
    kdeCookie_.reset();
}

void LinuxWaker::watchResume() {
    // After the strip has been shown: nothing at start-up waits for the bus.
    QTimer::singleShot(0, this, [this] { connectResume(); });
}

// A connection of our own, since the shared one is never tried again after a
// failure. A system bus that does not answer (or is not there yet) is tried
// again later, so that the clock hears resumes once it is back.
void LinuxWaker::connectResume() {
    const QString name = QStringLiteral("vmkt-resume");
    if (systemBusAnswers(kBusCheckMs)) {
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
    QTimer::singleShot(kBusRetryMs, this, [this] { connectResume(); });
}

void LinuxWaker::prepareForSleep(bool starting) {
    if (!starting && onResumed)
        onResumed();
}

} // namespace vmkt
