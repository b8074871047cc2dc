// The Qt view: the tray icon, its host and its menu.
#include "ui/qt/view.h"

#include "ui/menu.h"
#include "ui/qt/notifications.h"
#include "ui/qt/widgets.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QWindow>

namespace vmkt {

// ---- the tray icon ---------------------------------------------------------

namespace {

QString menuCaption(const MenuItem& item) {
    // Captions are shown literally: "&" marks no mnemonic here.
    return toQt(item.caption()).replace('&', QStringLiteral("&&"));
}

} // namespace

void buildMenu(Model& model, QMenu& menu, std::map<QAction*, MenuItem*>& chosen) {
    QMenu* target = &menu;
    for (const MenuEntry& entry : menuEntries(model)) {
        switch (entry.type) {
        case MenuEntry::Type::Separator:
            target->addSeparator();
            break;
        case MenuEntry::Type::SubmenuBegin:
            target = menu.addMenu(menuCaption(*entry.item));
            target->setEnabled(!entry.item->disabled());
            break;
        case MenuEntry::Type::SubmenuEnd:
            target = &menu;
            break;
        case MenuEntry::Type::Item: {
            QAction* action = target->addAction(menuCaption(*entry.item));
            action->setEnabled(!entry.item->disabled());
            if (entry.item->checked()) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            chosen[action] = entry.item;
            break;
        }
        }
    }
}

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// Whether a StatusNotifier host is there, asked as Qt asks before it
// chooses between such a host and an XEmbed notification area.
bool statusNotifierHostThere(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcher).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage answer = bus.call(get, QDBus::Block, 1000);
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
           answer.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace

// The icon goes to a StatusNotifier host when one is there as the first
// icon is made, else to an XEmbed notification area, for the whole run (Qt
// decides once). The host must find the exported menu when the icon
// registers, and an XEmbed area must not find one (Qt would pop it up at a
// right click beside the program's own), so the menu is given before the
// icon is shown.
void QtView::watchStatusNotifierHost() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (statusNotifierHostThere(bus))
        useStatusNotifierHost(true);
    tray_->show();
    if (!statusNotifier_)
        return;
    // The host's watcher leaving takes the icon with it.
    watcherPresent_ = true;
    auto* watcher =
        new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                watcherPresent_ = !owner.isEmpty();
                if (!watcherPresent_)
                    trayGone();
            });
}

bool QtView::trayShowsIcon() const {
    if (statusNotifier_)
        return watcherPresent_;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtView::useStatusNotifierHost(bool on) {
    statusNotifier_ = on;
    if (!tray_)
        return;
    // A StatusNotifier host reports one click as the toggle, an XEmbed area
    // a double click (trayActivated): the tip says which.
    model_->托盘图标1.setClick(on ? TrayClick::Single : TrayClick::Double);
    tray_->setToolTip(toQtLines(model_->托盘图标1.tip()));
    if (!on) {
        tray_->setContextMenu(nullptr);
        return;
    }
    if (!trayMenu_) {
        trayMenu_ = std::make_unique<QMenu>();
        // A host asks for the menu's latest state as it opens it.
        connect(trayMenu_.get(), &QMenu::aboutToShow, this, &QtView::refreshTrayMenu);
    }
    refreshTrayMenu();
    tray_->setContextMenu(trayMenu_.get());
}

void QtView::trayMenuChanged() {
    if (!trayMenu_ || trayMenuPosted_)
        return;
    trayMenuPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            trayMenuPosted_ = false;
            refreshTrayMenu();
        },
        Qt::QueuedConnection);
}

// The exported menu as the model holds it now, built as the popup menu is.
// While its entries stay the same only their captions and states are
// written, so that the host keeps the items it knows by their ids.
void QtView::refreshTrayMenu() {
    if (!trayMenu_ || !model_ || model_->destroyed())
        return;
    const std::vector<MenuEntry> entries = menuEntries(*model_);
    std::vector<std::pair<int, MenuItem*>> shape;
    for (const MenuEntry& entry : entries)
        shape.emplace_back(static_cast<int>(entry.type), entry.item);

    if (shape != trayShape_) {
        trayShape_ = shape;
        for (QAction* action : trayMenu_->actions())
            if (QMenu* submenu = action->menu())
                submenu->deleteLater();
        trayMenu_->clear();
        std::map<QAction*, MenuItem*> chosen;
        buildMenu(*model_, *trayMenu_, chosen);
        for (const auto& [action, item] : chosen)
            connect(action, &QAction::triggered, this, [this, item = item] {
                if (!model_ || model_->destroyed())
                    return;
                item->userSelect();
                settle();
            });
        return;
    }

    QMenu* target = trayMenu_.get();
    QList<QAction*> actions = target->actions();
    qsizetype top = 0, at = 0;
    for (const MenuEntry& entry : entries) {
        switch (entry.type) {
        case MenuEntry::Type::Separator:
            ++at;
            break;
        case MenuEntry::Type::SubmenuBegin: {
            QAction* opener = actions.value(at);
            top = at + 1;
            if (!opener || !opener->menu())
                return;
            opener->setText(menuCaption(*entry.item));
            opener->setEnabled(!entry.item->disabled());
            target = opener->menu();
            actions = target->actions();
            at = 0;
            break;
        }
        case MenuEntry::Type::SubmenuEnd:
            target = trayMenu_.get();
            actions = target->actions();
            at = top;
            break;
        case MenuEntry::Type::Item: {
            QAction* action = actions.value(at++);
            if (!action)
                return;
            action->setText(menuCaption(*entry.item));
            action->setEnabled(!entry.item->disabled());
            action->setCheckable(entry.item->checked());
            action->setChecked(entry.item->checked());
            break;
        }
        }
    }
}

void QtView::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (!model_ || model_->destroyed())
        return;
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        toggleFromTray();
        break;
    case QSystemTrayIcon::Trigger:
        // An XEmbed area reports each click before the double click, which
        // alone shows or hides. A StatusNotifier host reports a click as
        // one activation, and a double click as two: the first is the
        // toggle, the second within the double-click time is part of it.
        if (!statusNotifier_)
            break;
        if (lastActivate_.isValid() &&
            lastActivate_.elapsed() < QApplication::doubleClickInterval())
            break;
        lastActivate_.start();
        toggleFromTray();
        break;
    case QSystemTrayIcon::Context:
        // The icon reports the press; the menu opens once it has been handled.
        QMetaObject::invokeMethod(
            this, [this] { openMenuFromTray(); }, Qt::QueuedConnection);
        break;
    case QSystemTrayIcon::Unknown:
    case QSystemTrayIcon::MiddleClick:
        break;
    }
}

void QtView::toggleFromTray() {
    // The window manager may have iconified the strip while the news of it
    // still waits behind the clicks (BarWindow passes it on queued, and a
    // busy machine hands Qt the iconify and the clicks in one batch): the
    // model hears of it first, so that the icon shows the strip the user
    // no longer sees instead of hiding it.
    if (bar_->isMinimized()) {
        stripIconified();
    } else if (target_ == Target::Shown && !withdrawPoll_.isActive() && bar_->isVisible() &&
               bar_->windowHandle() && !bar_->windowHandle()->isExposed() &&
               model_->窗口.visible()) {
        // Taken off the screen by the window manager, which has not said yet
        // that it iconified it (openbox unmaps the strip first): not seen,
        // so the icon shows it.
        model_->窗口.setVisible(false);
        settle();
    }
    model_->托盘图标1.userDoubleClick();
    settle();
}

void QtView::openMenuFromTray() {
    if (!model_ || model_->destroyed())
        return;
    model_->托盘图标1.userRightRelease();
    settle();
}

} // namespace vmkt
