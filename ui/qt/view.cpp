#include "ui/qt/view.h"

#include "ui/access.h"
#include "ui/look.h"
#include "ui/menu.h"
#include "ui/qt/input_box.h"
#include "ui/qt/input_trace.h"
#include "ui/qt/widgets.h"
#include "ui/qt/x11_state.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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

// Nothing here watches for a notification area that comes or goes: Qt
// itself puts the icon into one that appears later (an XEmbed tray, which the
// xcb platform sees as its selection changing hands) and registers it again
// with a StatusNotifierItem watcher that restarts. An idle clock is then
// woken by nothing of its own.
QtView::QtView(SoundOutput& sound)
    : trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); }), sound_(sound) {}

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
        // Without a notification area the strip stands in for the icon.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            openMenuFromTray();
    };
    bar_->onMoved = [this](QPoint topLeft) {
        barMoved(topLeft);
    };
    bar_->onRestored = [this] {
        stripRestored();
    };

    tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    tray_->setToolTip(toQtLines(model.托盘图标1.tip()));
    // The end-to-end tests' record of the inputs received, when they ask for it.
    installInputTrace(*bar_, *tray_, *this);
    connect(tray_, &QSystemTrayIcon::activated, this, &QtView::trayActivated);
    tray_->show();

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
                bar_->move(window.left(), window.top());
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
    case Kind::Timer:
    case Kind::TrayIcon:
    case Kind::MenuItem:
    case Kind::Frame:
        // Timers run in the timer service; the menu is built when it opens.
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

void QtView::showStrip() {
    if (iconified_) {
        iconified_ = false;
        listInTaskbar(bar_.get(), false);
        restoreIconified(bar_.get());
        bar_->showNormal();
    } else {
        bar_->show();
    }
    bar_->raise();
}

void QtView::hideStrip() {
    if (trayAvailable() || !bar_->isVisible()) {
        iconified_ = false;
        bar_->hide();
        return;
    }
    if (iconified_)
        return;
    iconified_ = true;
    listInTaskbar(bar_.get(), true);
    bar_->showMinimized();
}

void QtView::stripRestored() {
    // The user brought the iconified strip back through the window manager:
    // the window is visible again, and the strip leaves the taskbar.
    if (!iconified_ || !model_ || model_->destroyed())
        return;
    model_->窗口.setVisible(true);
    settle();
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

void QtView::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (!model_ || model_->destroyed())
        return;
    if (reason == QSystemTrayIcon::DoubleClick) {
        model_->托盘图标1.userDoubleClick();
        settle();
    } else if (reason == QSystemTrayIcon::Context) {
        // The icon reports the press; the menu opens once it has been handled.
        QMetaObject::invokeMethod(
            this, [this] { openMenuFromTray(); }, Qt::QueuedConnection);
    }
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

void QtView::balloon(const Balloon& balloon) {
    if (!tray_)
        return;
    const QString title = toQtLines(balloon.title);
    const QString text = toQtLines(balloon.text);
    const int displayMs = balloon.displayMs;
    QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::Information;
    switch (balloon.icon) {
    case BalloonIcon::None:
        kind = QSystemTrayIcon::NoIcon;
        break;
    case BalloonIcon::Information:
        kind = QSystemTrayIcon::Information;
        break;
    case BalloonIcon::Warning:
        kind = QSystemTrayIcon::Warning;
        break;
    case BalloonIcon::Error:
        kind = QSystemTrayIcon::Critical;
        break;
    }
    // A display time of 0 asks for the shortest the desktop allows. A
    // notification server decides that itself: expire_timeout -1 is its
    // default (0 there would keep the balloon until it is clicked away).
    if (!notificationBus_) {
        bubble(title, text, kind, displayMs);
        return;
    }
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
           << QString::fromLatin1(kIcons[static_cast<int>(kind)]) << title << text << QStringList()
           << hints << (displayMs > 0 ? displayMs : -1);
    auto* reply = new QDBusPendingCallWatcher(notificationBus_->asyncCall(notify), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this,
            [this, reply, title, text, kind, displayMs] {
                // No notification server: Qt shows the balloon itself.
                if (reply->isError())
                    bubble(title, text, kind, displayMs);
                reply->deleteLater();
            });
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
}

} // namespace vmkt
