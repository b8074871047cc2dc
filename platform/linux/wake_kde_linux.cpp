/*
 * Schedules and cancels a wake-up through KDE's power daemon on the session bus. set exports the
 * callback object once, drops any earlier wake-up, then asks the daemon for a new one and keeps
 * the cookie it returns. clear hands that cookie back without waiting for an answer. When the
 * daemon calls wakeupCallback, the callback's onCalled runs this provider's resumed. check only
 * looks for the daemon and schedules nothing.
 */
#include "platform/linux/wake_kde_linux.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace vmkt {

namespace {

const QString kKdeService = QStringLiteral("org.kde.Solid.PowerManagement");
const QString kKdePath = QStringLiteral("/org/kde/Solid/PowerManagement");
// Enough for a daemon that answers; a missing one is seen before the call.
constexpr int kKdeTimeoutMs = 2000;

} // namespace

void KdeWakeupCallback::wakeupCallback(int) {
    if (onCalled)
        onCalled();
}

KdePowerProvider::KdePowerProvider() {
    // The lambda reads resumed at each call, so a call back that arrives before resumed is
    // assigned does nothing.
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
    // Clearing before the call means a set that fails below leaves no earlier wake-up behind, as a
    // refusal must.
    clear();
    QDBusMessage call = QDBusMessage::createMethodCall(kKdeService, kKdePath, kKdeService,
                                                       QStringLiteral("scheduleWakeup"));
    // The daemon counts whole seconds; rounding up keeps the wake-up from
    // coming before the instant asked for.
    const auto seconds = static_cast<qulonglong>((utcMillis + 999) / 1000);
    // For example, 1500 ms becomes (1500 + 999) / 1000 = 2 seconds.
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
    // send does not wait for a reply, so the cookie is forgotten whether or not the daemon honours
    // the clear.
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
