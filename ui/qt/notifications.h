// The alarm's balloon with buttons, through the desktop's notification server
// (org.freedesktop.Notifications). The server is asked what it can do at each
// balloon: one that advertises "actions" gets the buttons, and a pressed
// button comes back here by its key; any other gets the plain balloon. The
// notifications shown with buttons are closed again when the alarm has been
// stopped or snoozed (not when its ring runs out), also one whose id the
// server has not given yet; a notification of another program that closes
// leaves them be.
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

    // `notify` makes the server's Notify call with the buttons among its
    // actions. When the server has no actions, or does not answer, `plain`
    // is called instead. Nothing is made or sent before the event loop's
    // next turn: the alarm's sound, asked for just before, starts first.
    void show(std::function<QDBusMessage()> notify, std::function<void()> plain);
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
    // Asks the server what it can do, then shows `notify` or calls `plain`,
    // unless the alarm was stopped or snoozed since `closings`.
    void ask(const QDBusMessage& notify, const std::function<void()>& plain, int closings);

    QDBusConnection bus_;
    std::set<uint> open_;
    // Counts the closings: a notification whose id comes back after one is
    // closed at once.
    int closings_ = 0;
};

} // namespace vmkt
