// The Qt view: the controls made from the model and kept in step with it.
// The strip's showing and placing, the tray and the boxes are in strip.cpp,
// tray.cpp and boxes.cpp.
#include "ui/qt/view.h"

#include "ui/access.h"
#include "ui/look.h"
#include "ui/qt/input_trace.h"
#include "ui/qt/notifications.h"
#include "ui/qt/widgets.h"
#include "ui/qt/x11_state.h"

#include <QApplication>
#include <QComboBox>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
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

} // namespace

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

} // namespace vmkt
