/*
 * Shows the alarm's notification with buttons through the desktop notification server over D-Bus,
 * or calls a caller-given plain fallback instead. show defers the work to the next event-loop
 * turn; ask first queries GetCapabilities, then sends the Notify message, and each step runs in an
 * asynchronous reply handler. Every step compares the closings_ count taken in show with the
 * current one, so a closeAll at any point either stops the chain or closes the notification as
 * soon as its id arrives.
 */
#include "ui/qt/notifications.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace vmkt {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

AlarmNotifications::AlarmNotifications(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    // The server sends these signals for every program's notifications; the slots tell ours apart
    // only by the ids in open_.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

QDBusMessage AlarmNotifications::call(const QString& method) const {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

void AlarmNotifications::show(std::function<QDBusMessage()> notify, std::function<void()> plain) {
    // Counted now: a stop before the next turn leaves nothing to show.
    const int closings = closings_;
    QMetaObject::invokeMethod(
        this,
        [this, notify = std::move(notify), plain = std::move(plain), closings] {
            if (closings == closings_)
                ask(notify(), plain, closings);
        },
        Qt::QueuedConnection);
}

void AlarmNotifications::ask(const QDBusMessage& notify, const std::function<void()>& plain,
                             int closings) {
    auto* capabilities =
        new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this,
            [this, capabilities, notify, plain, closings] {
                // deleteLater rather than delete, since the watcher is still emitting finished
                // while this runs.
                capabilities->deleteLater();
                const QDBusPendingReply<QStringList> reply = *capabilities;
                // Stopped or snoozed meanwhile: nothing to show any more.
                if (closings != closings_)
                    return;
                // An error reply is treated like a server without actions: the plain balloon is
                // shown.
                if (reply.isError() || !reply.value().contains(QStringLiteral("actions"))) {
                    plain();
                    return;
                }
                auto* shown = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
                connect(shown, &QDBusPendingCallWatcher::finished, this,
                        [this, shown, plain, closings] {
                            shown->deleteLater();
                            const QDBusPendingReply<uint> id = *shown;
                            if (id.isError()) {
                                plain();
                                return;
                            }
                            // A closeAll ran while Notify was pending and could not know this id,
                            // so the notification is closed here and never enters open_.
                            if (closings != closings_) {
                                QDBusMessage close = call(QStringLiteral("CloseNotification"));
                                close << id.value();
                                bus_.send(close);
                                return;
                            }
                            open_.insert(id.value());
                        });
            });
}

void AlarmNotifications::closeAll() {
    ++closings_;
    // Each close is sent without waiting for a reply; the later NotificationClosed signals then
    // find the ids already gone.
    for (uint id : open_) {
        QDBusMessage close = call(QStringLiteral("CloseNotification"));
        close << id;
        bus_.send(close);
    }
    open_.clear();
}

void AlarmNotifications::actionInvoked(uint id, const QString& key) {
    if (open_.contains(id) && onButton)
        onButton(key);
}

void AlarmNotifications::notificationClosed(uint id, uint) {
    open_.erase(id);
}

} // namespace vmkt
