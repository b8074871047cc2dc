// The alarm's balloon with buttons, through the desktop's notification server
// (org.freedesktop.Notifications). The server is asked what it can do at each
// balloon: one that advertises "actions" gets the buttons, and a pressed
// button comes back here by its key; any other gets the plain balloon. The
// notifications shown with buttons are closed again when the alarm has been
// stopped or snoozed, also one whose id the server has not given yet.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <set>

namespace vmkt {

class AlarmNotifications : public QObject {
    Q_OBJECT

public:
    AlarmNotifications(const QDBusConnection& bus, QObject* parent);

    // `notify` is the server's Notify call with the buttons among its
    // actions. When the server has no actions, or does not answer, `plain`
    // is called instead.
    void show(const QDBusMessage& notify, std::function<void()> plain);
    // Closes every notification shown with buttons.
    void closeAll();
    // The ids of the notifications with buttons that are open.
    const std::set<uint>& open() const { return open_; }

    // A button of one of these notifications was pressed: its key.
    std::function<void(const QString& key)> onButton;

private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    QDBusMessage call(const QString& method) const;

    QDBusConnection bus_;
    std::set<uint> open_;
    // Counts the closings: a notification whose id comes back after one is
    // closed at once.
    int closings_ = 0;
};

} // namespace vmkt
