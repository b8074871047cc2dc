// The Qt view as the model's Ui: the screen, message and input boxes, the
// popup menu and the balloons.
#include "ui/qt/view.h"

#include "ui/qt/input_box.h"
#include "ui/qt/notifications.h"
#include "ui/qt/widgets.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

namespace vmkt {

// ---- Ui --------------------------------------------------------------------

int QtView::screenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
}

void QtView::processPendingEvents() {
    if (!model_)
        return;
    Model::ModalScope modal(*model_);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    model_->runQueued();
}

void QtView::blockFor(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

BoxAnswer QtView::messageBox(const std::string& text, const std::string& title, BoxStyle style) {
    QMessageBox box;
    box.setWindowTitle(toQt(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(toQtLines(text));
    switch (style) {
    case BoxStyle::YesNoWarning:
    case BoxStyle::YesNoQuestion:
        box.setIcon(style == BoxStyle::YesNoWarning ? QMessageBox::Warning : QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case BoxStyle::OkInformation:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    box.setWindowModality(Qt::ApplicationModal);
    const int answer = modal([&] { return box.exec(); });
    switch (answer) {
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    case QMessageBox::Ok:
        return BoxAnswer::Ok;
    default:
        return BoxAnswer::None;
    }
}

std::optional<std::string> QtView::inputBox(const std::string& prompt, const std::string& title,
                                            const std::string& initial, bool wholeNumber) {
    InputBox box(toQt(prompt), toQt(title), toQt(initial), wholeNumber);
    const int answer = modal([&] { return box.exec(); });
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return toModel(box.edit()->text());
}

MenuItem* QtView::popupMenu(Model& model) {
    QMenu menu;
    std::map<QAction*, MenuItem*> chosen;
    buildMenu(model, menu, chosen);
    QAction* action = modal([&] { return menu.exec(QCursor::pos() + QPoint(3, 3)); });
    const auto it = chosen.find(action);
    return it == chosen.end() ? nullptr : it->second;
}

namespace {

QSystemTrayIcon::MessageIcon messageIcon(BalloonIcon icon) {
    switch (icon) {
    case BalloonIcon::None:
        return QSystemTrayIcon::NoIcon;
    case BalloonIcon::Information:
        return QSystemTrayIcon::Information;
    case BalloonIcon::Warning:
        return QSystemTrayIcon::Warning;
    case BalloonIcon::Error:
        return QSystemTrayIcon::Critical;
    }
    return QSystemTrayIcon::Information;
}

} // namespace

// A display time of 0 asks for the shortest the desktop allows. A
// notification server decides that itself: expire_timeout -1 is its default
// (0 there would keep the balloon until it is clicked away).
QDBusMessage QtView::notifyCall(const Balloon& balloon, const QStringList& actions) const {
    static const char* const kIcons[] = {"", "dialog-information", "dialog-warning",
                                         "dialog-error"};
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    notify << QCoreApplication::applicationName() << uint(0)
           << QString::fromLatin1(kIcons[static_cast<int>(messageIcon(balloon.icon))])
           << toQtLines(balloon.title) << toQtLines(balloon.text) << actions << hints
           << (balloon.displayMs > 0 ? balloon.displayMs : -1);
    return notify;
}

// The balloon is made and handed on at the event loop's next turn: an
// alarm's balloon comes right after its sound was asked for (actions/
// firing.cpp), and the sound's start is not held behind the balloon's making.
void QtView::balloon(const Balloon& balloon) {
    if (!tray_)
        return;
    QMetaObject::invokeMethod(
        this, [this, balloon] { showBalloon(balloon); }, Qt::QueuedConnection);
}

void QtView::showBalloon(const Balloon& balloon) {
    if (!tray_)
        return;
    const QString title = toQtLines(balloon.title);
    const QString text = toQtLines(balloon.text);
    const int displayMs = balloon.displayMs;
    const QSystemTrayIcon::MessageIcon kind = messageIcon(balloon.icon);
    if (!notificationBus_) {
        bubble(title, text, kind, displayMs);
        return;
    }
    const QDBusMessage notify = notifyCall(balloon, QStringList());
    auto* reply = new QDBusPendingCallWatcher(notificationBus_->asyncCall(notify), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this,
            [this, reply, title, text, kind, displayMs] {
                // No notification server: Qt shows the balloon itself.
                if (reply->isError())
                    bubble(title, text, kind, displayMs);
                reply->deleteLater();
            });
}

// Each button's key is the caption of its menu item.
void QtView::alarmBalloon(const Balloon& balloon, const std::vector<MenuItem*>& buttons) {
    if (!tray_)
        return;
    if (!notifications_ || buttons.empty()) {
        this->balloon(balloon);
        return;
    }
    QStringList actions;
    for (const MenuItem* item : buttons)
        actions << toQt(item->caption()) << toQt(item->caption());
    notifications_->show([this, balloon, actions] { return notifyCall(balloon, actions); },
                         [this, balloon] { showBalloon(balloon); });
}

void QtView::withdrawAlarmBalloons() {
    if (notifications_)
        notifications_->closeAll();
}

// A pressed button does what choosing its menu item does, and nothing when
// that item cannot be chosen now.
void QtView::buttonPressed(const QString& key) {
    if (!model_ || model_->destroyed())
        return;
    Control* item = model_->find(toModel(key));
    if (!item || item->kind() != Kind::MenuItem)
        return;
    static_cast<MenuItem*>(item)->userSelect();
    settle();
}

void QtView::bubble(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                    int displayMs) {
    // Qt draws this balloon itself: no desktop sets its display time, so
    // the shortest is the 10 s a notification area's balloon stays at least.
    if (tray_)
        tray_->showMessage(title, text, icon, displayMs > 0 ? displayMs : 10000);
}

void QtView::setNotificationBus(const QDBusConnection& bus) {
    notificationBus_ = std::make_unique<QDBusConnection>(bus);
    delete notifications_;
    notifications_ = new AlarmNotifications(bus, this);
    notifications_->onButton = [this](const QString& key) {
        buttonPressed(key);
    };
}

} // namespace vmkt
