// The Qt view: the strip shown, hidden, iconified and placed, the queue
// settled, the close request and the end of the session.
#include "ui/qt/view.h"

#include "ui/look.h"
#include "ui/qt/notifications.h"
#include "ui/qt/widgets.h"
#include "ui/qt/x11_state.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace vmkt {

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

} // namespace vmkt
