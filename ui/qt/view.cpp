#include "ui/qt/view.h"

#include "ui/access.h"
#include "ui/look.h"
#include "ui/menu.h"
#include "ui/qt/input_box.h"
#include "ui/qt/input_trace.h"
#include "ui/qt/notifications.h"
#include "ui/qt/widgets.h"
#include "ui/qt/x11_state.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <algorithm>

namespace vmkt {

namespace {

// The items of the open list, a few pixels taller than the default.
class TallerItems : public QStyledItemDelegate {
public:
    TallerItems(int extra, QObject* parent) : QStyledItemDelegate(parent), extra_(extra) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rheight() += extra_;
        return size;
    }

private:
    int extra_;
};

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

bool installQtTranslations() {
    static QTranslator translator;
    if (!translator.isEmpty())
        return true;
    if (!translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

// Qt itself puts the icon into a notification area that appears later (an
// XEmbed tray, which the xcb platform sees as its selection changing hands)
// and registers it again with a StatusNotifierItem watcher that restarts.
QtView::QtView(SoundOutput& sound)
    : trayAvailable([this] { return trayShowsIcon(); }), sound_(sound) {
    withdrawPoll_.setSingleShot(true);
    withdrawPoll_.setInterval(20);
    connect(&withdrawPoll_, &QTimer::timeout, this, [this] { mapWhenWithdrawn(); });
}

QtView::~QtView() = default;

void QtView::attach(Model& model) {
    model_ = &model;
    bar_ = std::make_unique<BarWindow>();
    bar_->setWindowTitle(toQt(model.窗口.title()));
    bar_->setWindowIcon(QApplication::windowIcon());
    for (Control* control : model.controls())
        if (QWidget* w = create(*control))
            widgets_[control] = w;
    for (const Control* control : stackingOrder(model))
        if (QWidget* w = widget(*control))
            w->raise();

    Window& w = model.窗口;
    bar_->setFixedSize(w.width(), w.height());
    bar_->move(w.left(), w.top());
    bar_->onCloseRequested = [this] {
        closeRequest();
        settle();
    };
    bar_->onRightReleased = [this] {
        // Where no notification area shows the icon's menu, the strip
        // stands in for the icon.
        if (!trayAvailable())
            openMenuFromTray();
    };
    bar_->onMoved = [this](QPoint topLeft) {
        barMoved(topLeft);
    };
    bar_->onRestored = [this] {
        stripRestored();
    };
    bar_->onIconified = [this] {
        stripIconified();
    };
    bar_->onDragged = [this] {
        hanging_ = false;
    };
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        workArea_ = screen->availableGeometry();
        connect(screen, &QScreen::availableGeometryChanged, this, &QtView::workAreaChanged);
    }

    tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    tray_->setToolTip(toQtLines(model.托盘图标1.tip()));
    // The end-to-end tests' record of the inputs received, when they ask for it.
    installInputTrace(*bar_, *tray_, *this);
    connect(tray_, &QSystemTrayIcon::activated, this, &QtView::trayActivated);
    watchStatusNotifierHost();

    model.setObserver(this);
}

QWidget* QtView::widget(const Control& control) const {
    const auto it = widgets_.find(&control);
    return it == widgets_.end() ? nullptr : it->second;
}

QWidget* QtView::create(Control& control) {
    QWidget* w = nullptr;
    switch (control.kind()) {
    case Kind::EditBox: {
        auto& box = static_cast<EditBox&>(control);
        auto* edit = new FieldEdit(bar_.get());
        connect(edit, &QLineEdit::textEdited, this, [this, &box](const QString& text) {
            box.userEdit(toModel(text));
            settle();
        });
        edit->onDoubleClicked = [this, &box] {
            box.userDoubleClick();
            settle();
        };
        w = edit;
        break;
    }
    case Kind::Label:
        w = new BarLabel(*model_, static_cast<Label&>(control), bar_.get());
        break;
    case Kind::ComboBox: {
        auto& box = static_cast<ComboBox&>(control);
        auto* combo = new DropList(bar_.get());
        for (const Text& item : box.items())
            combo->addItem(toQt(item));
        combo->setItemDelegate(new TallerItems(listItemExtra(*model_, box), combo));
        combo->setMaxVisibleItems(static_cast<int>(box.items().size()));
        connect(combo, &QComboBox::activated, this, [this, &box](int index) {
            box.userChoose(index);
            settle();
        });
        w = combo;
        break;
    }
    case Kind::Button: {
        auto& button = static_cast<Button&>(control);
        const ButtonLook look = buttonLook(*model_, button);
        auto* flat = new FlatButton(
            button, {fromColorRef(look.normal), fromColorRef(look.hot), fromColorRef(look.focus)},
            bar_.get());
        if (look.boldPixels > 0) {
            QFont font = QApplication::font();
            font.setBold(true);
            font.setPixelSize(look.boldPixels);
            flat->setFont(font);
        }
        flat->onEntered = [this] {
            sound_.click();
        };
        connect(flat, &QAbstractButton::clicked, this, [this, &button] {
            sound_.click();
            button.userClick();
            settle();
        });
        w = flat;
        break;
    }
    case Kind::Frame:
        w = new FrameBox(bar_.get());
        break;
    case Kind::Window:
    case Kind::Timer:
    case Kind::TrayIcon:
    case Kind::MenuItem:
        return nullptr;
    }
    const Rect r = control.place();
    w->setGeometry(r.x, r.y, r.w, r.h);
    // What a screen reader calls the control. Labels and combo boxes are
    // named by the text they show, which Qt reports itself, also when it
    // changes.
    if (control.kind() == Kind::Button || control.kind() == Kind::EditBox) {
        w->setAccessibleName(toQt(accessibleName(*model_, control)));
        w->setAccessibleDescription(toQt(accessibleDescription(*model_, control)));
    }
    widgets_[&control] = w;
    showControl(control);
    return w;
}

// Shows every property of a control as the model holds it now.
void QtView::showControl(Control& control) {
    for (Prop prop : {Prop::Text, Prop::Caption, Prop::Visible, Prop::Colour, Prop::Selection,
                      Prop::Disabled, Prop::Tip})
        propertyChanged(control, prop);
}

void QtView::propertyChanged(Control& control, Prop prop) {
    QWidget* w = widget(control);
    switch (control.kind()) {
    case Kind::Window: {
        if (!bar_)
            return;
        const auto& window = static_cast<const Window&>(control);
        if (prop == Prop::Left || prop == Prop::Top) {
            if (!writingBack_)
                placeStrip();
        } else if (prop == Prop::Width || prop == Prop::Height) {
            bar_->setFixedSize(window.width(), window.height());
        } else if (prop == Prop::Visible) {
            if (window.visible())
                showStrip();
            else
                hideStrip();
        }
        return;
    }
    case Kind::EditBox: {
        auto* edit = static_cast<FieldEdit*>(w);
        const auto& box = static_cast<const EditBox&>(control);
        if (!edit)
            return;
        if (prop == Prop::Text) {
            const QString text = toQt(box.text());
            if (edit->text() != text)
                edit->setText(text);
        } else if (prop == Prop::Visible) {
            edit->setVisible(box.visible());
        } else if (prop == Prop::Colour) {
            edit->setTextColour(fromColorRef(box.colour()));
        }
        return;
    }
    case Kind::Label: {
        auto* label = static_cast<BarLabel*>(w);
        const auto& l = static_cast<const Label&>(control);
        if (!label)
            return;
        if (prop == Prop::Caption)
            label->setText(toQt(l.caption()));
        else if (prop == Prop::Visible)
            label->setVisible(l.visible());
        else if (prop == Prop::Colour)
            label->setTextColour(fromColorRef(l.colour()));
        return;
    }
    case Kind::ComboBox: {
        auto* combo = static_cast<QComboBox*>(w);
        const auto& box = static_cast<const ComboBox&>(control);
        if (!combo)
            return;
        if (prop == Prop::Selection) {
            // A write of the selection is not the user's choice.
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(box.selection());
        } else if (prop == Prop::Disabled) {
            if (box.disabled())
                combo->hidePopup();
            combo->setEnabled(!box.disabled());
        }
        return;
    }
    case Kind::Button:
        // Caption and tip are read from the model when drawn and shown.
        if (w && (prop == Prop::Caption || prop == Prop::Tip)) {
            w->setAccessibleName(toQt(accessibleName(*model_, control)));
            w->setAccessibleDescription(toQt(accessibleDescription(*model_, control)));
            // The tip is only read when it is shown.
            if (prop == Prop::Caption)
                w->update();
        }
        return;
    case Kind::MenuItem:
        // The popup menu is built when it opens; the exported one follows
        // the model, so that a host that shows it without asking first
        // shows it as it is.
        trayMenuChanged();
        return;
    case Kind::Timer:
    case Kind::TrayIcon:
    case Kind::Frame:
        // Timers run in the timer service.
        return;
    }
}

// ---- the strip shown and hidden ----------------------------------------------
//
// A hidden window is withdrawn, to be brought back from the icon in the
// notification area. A desktop without one (GNOME as it comes) would leave
// nothing to bring it back with, so there the strip is iconified instead and
// listed in the taskbar and the window switcher meanwhile: Alt+Tab, the
// overview, the taskbar or a second start bring it back. The model sees a
// hidden window either way. Which of the two is decided at each hiding, so a
// notification area that appears later is used from then on.
//
// Window managers and taskbars read most of a window's state when it is
// mapped (a taskbar that saw the strip out of it does not look again when
// that changes), and what they did to it meanwhile (iconified it, restored
// it, put it on another desktop) can leave Qt's idea of its state behind.
// So every change between shown and iconified withdraws the strip, waits
// until the window manager has let it go, sets its state afresh and maps it
// again.

void QtView::showStrip() {
    iconified_ = false;
    if (target_ == Target::Shown && !withdrawPoll_.isActive() && shownNormally(bar_.get())) {
        bar_->raise();
        return;
    }
    remap(Target::Shown);
}

void QtView::hideStrip() {
    if (iconified_)
        return;
    if (target_ == Target::Shown)
        shownAt_ = bar_->pos();
    if (trayAvailable() || target_ == Target::Withdrawn) {
        target_ = Target::Withdrawn;
        withdrawPoll_.stop();
        bar_->hide();
        return;
    }
    iconified_ = true;
    remap(Target::Listed);
}

void QtView::remap(Target target) {
    seenIconic_ = false;
    target_ = target;
    if (bar_->isVisible())
        bar_->hide();
    if (withdrawPoll_.isActive())
        return; // the poll maps the strip as it is wanted by then
    withdrawPolls_ = 0;
    mapWhenWithdrawn();
}

void QtView::mapWhenWithdrawn() {
    // A window manager that never says so (none does that is known) is
    // given a second.
    if (!withdrawn(bar_.get()) && ++withdrawPolls_ < 50) {
        withdrawPoll_.start();
        return;
    }
    mapNow();
}

void QtView::mapNow() {
    if (target_ == Target::Withdrawn || !model_ || model_->destroyed())
        return;
    const bool listed = target_ == Target::Listed;
    // Back from the taskbar, the strip stands where it stood before (a
    // window manager may have put the listed window elsewhere), below the
    // panel if it hung from one.
    if (!listed && bar_->listedInTaskbar)
        bar_->move(shownAt_.x(), hanging_ ? workArea_.top() : shownAt_.y());
    // Listed, the strip is a normal window: a tool window is left out of
    // some taskbars (as a transient one), and mutter neither lists nor
    // iconifies one.
    Qt::WindowFlags flags = bar_->windowFlags();
    if (listed)
        flags = (flags & ~Qt::WindowType_Mask) | Qt::Window;
    QWindow* window = bar_->windowHandle();
    if (!window) {
        bar_->winId();
        window = bar_->windowHandle();
    }
    window->setFlags(flags);
    bar_->listedInTaskbar = listed;
    // Qt is not asked for the iconic state: it would hold on to it when the
    // window manager restores the window, and map it iconic ever after. The
    // window manager is asked through the window's initial state, and Qt
    // learns the state from it as from any other iconify.
    bar_->ownStateChange = true;
    bar_->setWindowState(Qt::WindowNoState);
    window->setWindowStates(Qt::WindowNoState);
    bar_->ownStateChange = false;
    prepareMap(bar_.get(), listed);
    bar_->show();
    if (!listed)
        bar_->raise();
}

void QtView::stripRestored() {
    // The user brought the iconified strip back through the window manager:
    // the window is visible again, and the strip leaves the taskbar. (Only
    // once the window manager has iconified it: before, the change is the
    // echo of the state that the program set itself.)
    if (!iconified_ || !seenIconic_ || !model_ || model_->destroyed())
        return;
    model_->窗口.setVisible(true);
    settle();
}

void QtView::stripIconified() {
    if (iconified_)
        seenIconic_ = true;
    // The window manager iconified the shown strip on its own: the window is
    // hidden, and comes back as a hidden one does (a shown strip that no
    // alarm, icon or second start could bring back would be lost). Heard of
    // late, when the icon has shown the strip again meanwhile, it is past.
    if (iconified_ || !bar_->isMinimized() || target_ != Target::Shown ||
        withdrawPoll_.isActive() || !model_ || model_->destroyed() || !model_->窗口.visible())
        return;
    model_->窗口.setVisible(false);
    settle();
}

void QtView::trayGone() {
    // The strip was withdrawn to an icon that no notification area shows
    // any longer: it is iconified into the taskbar instead.
    if (!model_ || model_->destroyed() || model_->窗口.visible() || iconified_ ||
        target_ != Target::Withdrawn)
        return;
    iconified_ = true;
    remap(Target::Listed);
}

// Where the model puts the strip. Its top at the screen's top edge hangs it
// from the top of the work area instead, just below a panel at the top, and
// it goes on hanging there until the user drags it away.
void QtView::placeStrip() {
    const Window& w = model_->窗口;
    int top = w.top();
    const QScreen* screen = QGuiApplication::primaryScreen();
    hanging_ = screen && top == screen->geometry().top();
    if (hanging_ && workArea_.isValid())
        top = workArea_.top();
    if (bar_->pos() != QPoint(w.left(), top))
        bar_->move(w.left(), top);
}

// A panel came, went or changed: the hanging strip follows the top of the
// work area.
void QtView::workAreaChanged(const QRect& area) {
    const int before = workArea_.top();
    workArea_ = area;
    if (bar_ && hanging_ && area.top() != before)
        bar_->move(bar_->x(), area.top());
}

void QtView::barMoved(QPoint topLeft) {
    // Where the user (or the window manager) put the strip becomes the
    // window's place in the model.
    if (!model_ || model_->destroyed() || !bar_->isVisible() || iconified_)
        return;
    writingBack_ = true;
    model_->窗口.userMoved(topLeft.x(), topLeft.y());
    writingBack_ = false;
}

void QtView::eventQueued() {
    if (drainPosted_)
        return;
    drainPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            drainPosted_ = false;
            settle();
        },
        Qt::QueuedConnection);
}

void QtView::settle() {
    if (model_)
        model_->settle();
}

bool QtView::closeRequest() {
    return !model_ || model_->closeRequest();
}

bool QtView::queryEndSession() {
    if (!model_)
        return true;
    const bool mayEnd = model_->queryEndSession();
    settle();
    return mayEnd;
}

void QtView::endSession() {
    if (!model_ || model_->destroyed())
        return;
    model_->endSession();
    if (model_->modalDepth() == 0)
        settle();
    else
        closeModalLoops();
}

// Closes the open box or menu, and whatever a handler opens after it, until
// no modal loop runs: the destruction requested meanwhile then takes place
// as the handler that opened the first one returns.
void QtView::closeModalLoops() {
    if (!model_ || model_->destroyed() || model_->modalDepth() == 0)
        return;
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    else if (QWidget* box = QApplication::activeModalWidget())
        box->close();
    QTimer::singleShot(10, this, [this] { closeModalLoops(); });
}

void QtView::destroyed() {
    sound_.stopAll();
    if (tray_)
        tray_->hide();
    if (bar_)
        bar_->hide();
    if (onEnded)
        onEnded();
}

// ---- the tray icon ---------------------------------------------------------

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
