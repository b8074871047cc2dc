// The Qt view of the window model: the strip with its controls, the tray
// icon, the popup menu and the boxes. The model is the one truth: every
// property write is shown at once, and the user's input goes into the model
// as its events, each followed by a run of the model's queue.
#pragma once

#include "app/model.h"
#include "app/platform.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QMenu;
class QAction;
class QDBusConnection;
class QDBusMessage;

namespace vmkt {

class AlarmNotifications;
class BarWindow;

// Fills `menu` with the model's menu entries as they are now: disabled items
// greyed, checked items ticked. `chosen` maps each action that can be chosen
// to its menu item.
void buildMenu(Model& model, QMenu& menu, std::map<QAction*, MenuItem*>& chosen);

// Installs Qt's own Chinese translations, so that the standard buttons of the
// boxes read 是/否/确定. False when they are not installed on this system.
bool installQtTranslations();

// The view is made before the model it shows (the model needs it as its Ui)
// and outlives it: it never touches the model once the model is gone.
class QtView : public QObject, public ModelObserver, public Ui {
public:
    explicit QtView(SoundOutput& sound);
    ~QtView() override;

    // Builds the strip and the tray icon for the model and starts showing it.
    // The strip itself appears when the model makes the window visible.
    void attach(Model& model);

    // Runs the model's queued events and, outside every modal box or menu, a
    // requested destruction of the window.
    void settle();

    // A close request from the window manager: the model's can-be-closed
    // answer; false keeps the program running.
    bool closeRequest();

    // The session asks whether it may end: the model's answer, and nothing
    // ends yet (the session may only be saved, or the end be cancelled).
    bool queryEndSession();
    // The session really ends: the window is destroyed and the program ends,
    // also when a box or the menu is open (they are closed).
    void endSession();

    // Balloons go to the desktop's notification server on this bus; without
    // one (or when the call fails) Qt shows them at the tray icon itself. An
    // alarm's balloon carries its buttons where the server takes actions.
    void setNotificationBus(const QDBusConnection& bus);
    AlarmNotifications* notifications() const { return notifications_; }

    // Whether the icon is in a notification area now, which decides what
    // "hidden" is: withdrawn to the icon there, or else iconified and listed
    // in the taskbar; and whether the right click on the strip opens the
    // menu (only where no notification area can). Tests put in their own.
    std::function<bool()> trayAvailable;
    // Whether the strip stands for a hidden window by being iconified.
    bool iconified() const { return iconified_; }

    // Whether the icon went to a StatusNotifier host (over D-Bus) rather
    // than an XEmbed notification area. Such a host shows the menu that the
    // icon exports (trayMenu) and reports a click as one activation. Found
    // by attach; tests set it.
    void useStatusNotifierHost(bool on);
    bool statusNotifierHost() const { return statusNotifier_; }
    // The menu exported to a StatusNotifier host, or nullptr.
    QMenu* trayMenu() const { return trayMenu_.get(); }

    BarWindow* bar() const { return bar_.get(); }
    // The widget that shows a control of the strip, or nullptr.
    QWidget* widget(const Control& control) const;
    QSystemTrayIcon* tray() const { return tray_; }
    int modalDepth() const { return model_ ? model_->modalDepth() : 0; }

    // The window was destroyed: the program ends.
    std::function<void()> onEnded;

    // ModelObserver
    void propertyChanged(Control& control, Prop prop) override;
    void eventQueued() override;
    void destroyed() override;

    // Ui
    int screenWidth() override;
    void processPendingEvents() override;
    void blockFor(int ms) override;
    BoxAnswer messageBox(const std::string& text, const std::string& title,
                         BoxStyle style) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& initial, bool wholeNumber) override;
    MenuItem* popupMenu(Model& model) override;
    void balloon(const Balloon& balloon) override;
    void alarmBalloon(const Balloon& balloon, const std::vector<MenuItem*>& buttons) override;
    void withdrawAlarmBalloons() override;

private:
    QWidget* create(Control& control);
    void showControl(Control& control);
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void openMenuFromTray();
    void barMoved(QPoint topLeft);
    void placeStrip();
    void workAreaChanged(const QRect& area);
    void showStrip();
    void hideStrip();
    void stripRestored();
    void stripIconified();
    void trayGone();
    bool trayShowsIcon() const;
    void watchStatusNotifierHost();
    void refreshTrayMenu();
    void trayMenuChanged();
    void toggleFromTray();
    // The strip as it shall be: withdrawn (hidden, with the icon to bring it
    // back), shown, or iconified and listed in the taskbar.
    enum class Target { Withdrawn, Shown, Listed };
    void remap(Target target);
    void mapWhenWithdrawn();
    void mapNow();
    void closeModalLoops();
    // Hands a balloon to the notification server, or to Qt's own bubble.
    void showBalloon(const Balloon& balloon);
    void bubble(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                int displayMs);
    // The notification server's Notify call for a balloon, with the given
    // actions (pairs of key and label).
    QDBusMessage notifyCall(const Balloon& balloon, const QStringList& actions) const;
    void buttonPressed(const QString& key);
    // Runs a modal loop counted in the model's modal depth.
    template <class Loop> auto modal(Loop loop) {
        if (!model_)
            return loop();
        Model::ModalScope scope(*model_);
        return loop();
    }

    SoundOutput& sound_;
    Model* model_ = nullptr;
    std::unique_ptr<BarWindow> bar_;
    std::map<const Control*, QWidget*> widgets_;
    QSystemTrayIcon* tray_ = nullptr;
    bool drainPosted_ = false;
    bool writingBack_ = false;
    bool iconified_ = false;
    // The window manager has iconified the strip listed in the taskbar.
    bool seenIconic_ = false;
    std::unique_ptr<QDBusConnection> notificationBus_;

    Target target_ = Target::Withdrawn;
    // Polls until the window manager has let the unmapped strip go.
    QTimer withdrawPoll_;
    int withdrawPolls_ = 0;
    // The work area the strip hangs from.
    QRect workArea_;
    // Whether the strip hangs from the top of the work area (not dragged
    // away since it was put there).
    bool hanging_ = false;
    // Where the strip stood when it was last hidden.
    QPoint shownAt_;

    bool statusNotifier_ = false;
    bool watcherPresent_ = false;
    std::unique_ptr<QMenu> trayMenu_;
    // The shape of the exported menu: what each entry is and shows.
    std::vector<std::pair<int, MenuItem*>> trayShape_;
    bool trayMenuPosted_ = false;
    QElapsedTimer lastActivate_;
    AlarmNotifications* notifications_ = nullptr;
};

} // namespace vmkt
