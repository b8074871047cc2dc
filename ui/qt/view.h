// The Qt view of the window model: the strip with its controls, the tray
// icon, the popup menu and the boxes. The model is the one truth: every
// property write is shown at once, and the user's input goes into the model
// as its events, each followed by a run of the model's queue.
#pragma once

#include "app/model.h"
#include "app/platform.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <memory>

class QMenu;
class QAction;
class QDBusConnection;

namespace vmkt {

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
    // one (or when the call fails) Qt shows them at the tray icon itself.
    void setNotificationBus(const QDBusConnection& bus);

    // Whether the desktop has a notification area now, which decides what
    // "hidden" is: withdrawn to the icon there, or else iconified and listed
    // in the taskbar. Tests put in their own.
    std::function<bool()> trayAvailable;
    // Whether the strip stands for a hidden window by being iconified.
    bool iconified() const { return iconified_; }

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

private:
    QWidget* create(Control& control);
    void showControl(Control& control);
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void openMenuFromTray();
    void barMoved(QPoint topLeft);
    void showStrip();
    void hideStrip();
    void stripRestored();
    void closeModalLoops();
    void bubble(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
                int displayMs);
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
    std::unique_ptr<QDBusConnection> notificationBus_;
};

} // namespace vmkt
