// The Windows front end: the strip as a borderless, topmost pop-up window
// with native controls, the tray icon with its popup menu and balloon, the
// message boxes and the input box. It shows the window model and feeds the
// user's input into it; it keeps no state of the clock's own.
//
// One class, defined in one file for each concern:
//   front_win32.cpp     the windows made and destroyed, the event loop
//   messages_win32.cpp  what the windows do with their messages
//   controls_win32.cpp  the controls made and kept up to date with the model
//   widgets_win32.cpp   how the labels, fields and buttons draw and take input
//   dpi_win32.cpp       the strip's places and fonts at the density of its
//                       screen
//   tray_win32.cpp      the tray icon, its menu and balloon
//   boxes_win32.cpp     the message and input boxes
//   access_win32.cpp    what a screen reader is told about the controls
#pragma once

#include "app/model.h"
#include "app/platform.h"
#include "platform/windows/timers_windows.h"
#include "ui/look.h"

#include <windows.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vmkt {

struct MenuEntry;

class Win32Front : public Ui, public ModelObserver {
public:
    Win32Front(HINSTANCE instance, WindowsTimers& timers, SoundOutput& sound);
    ~Win32Front() override;
    Win32Front(const Win32Front&) = delete;
    Win32Front& operator=(const Win32Front&) = delete;

    // Creates the invisible owner window, the strip with every control (not
    // shown yet) and the tray icon, and starts showing the model. False when
    // a window cannot be created.
    bool create(Model& model);
    // The event loop: runs until the window has been destroyed.
    int run();
    // Runs the queued events and, outside every modal loop, a requested
    // destruction of the window.
    void settle();

    HWND barWindow() const { return bar_; }
    // The hidden window that takes the timers, the tray icon's messages and
    // the system's power broadcasts.
    HWND ownerWindow() const { return owner_; }

    // The popup menu of the entries, each caption shown as it is written;
    // the items that can be chosen are appended to `items`, each with its
    // place there plus one as its command.
    static HMENU makeMenu(const std::vector<MenuEntry>& entries, std::vector<MenuItem*>& items);

    // A later start of the program asks the running clock to show its strip
    // by this registered message, sent to the running clock's owner window;
    // the answer is TRUE once the strip has been shown.
    static UINT showRequestMessage();
    // The owner window of a clock running on this desktop, or null.
    static HWND runningOwnerWindow();

    // Ui: the screen, the queue and the pause (front_win32.cpp)
    int screenWidth() override;
    void processPendingEvents() override;
    void blockFor(int ms) override;
    // Ui: the message box and the input box (boxes_win32.cpp)
    BoxAnswer messageBox(const std::string& text, const std::string& title,
                         BoxStyle style) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& initial, bool wholeNumber) override;
    // Asks every open box and the popup menu to end: their loops return as
    // soon as they run again.
    void endBoxes();
    // Ui: the tray icon's menu and balloon (tray_win32.cpp)
    MenuItem* popupMenu(Model& model) override;
    void balloon(const Balloon& balloon) override;
    // ModelObserver: a property shown (controls_win32.cpp), the queue and the
    // end (front_win32.cpp)
    void propertyChanged(Control& control, Prop prop) override;
    void eventQueued() override;
    void destroyed() override;

private:
    // The owner window's own messages, and the tray icon's identifier.
    static constexpr UINT kRunQueued = WM_APP + 1;
    static constexpr UINT kTrayMessage = WM_APP + 2;
    static constexpr UINT kTrayId = 1;

    // messages_win32.cpp: the two windows' messages.
    static LRESULT CALLBACK ownerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK barProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT onOwner(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT onBar(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // controls_win32.cpp: the strip's controls, made for the model's and kept
    // up to date with them.
    bool createControls();
    HWND createControl(Control& control, int id);
    Control* controlOf(HWND hwnd) const;
    HWND windowOf(const Control& control) const;
    void setText(HWND hwnd, const std::string& text);
    static std::wstring windowText(HWND hwnd);

    // widgets_win32.cpp: how the strip, its labels, fields and buttons draw
    // themselves and take the pointer and the keys.
    void paintBar();
    void drawButton(const DRAWITEMSTRUCT& item);
    // An item of a combo box, in its closed field or in the open list.
    void drawComboItem(const DRAWITEMSTRUCT& item);
    // The labels are subclassed by their window procedure, not through the
    // common controls' subclass list: that list is a window property, and
    // under Wine each message to the window would read it from the server,
    // while the status label takes a handful of messages at every tick and
    // flash. The static control's own procedure takes what labelProc leaves.
    static LRESULT CALLBACK labelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static WNDPROC staticProc_;
    static LRESULT CALLBACK editProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                     DWORD_PTR self);
    static LRESULT CALLBACK buttonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                       DWORD_PTR self);

    // dpi_win32.cpp: the strip at the density of its screen. The model's
    // places are logical pixels; the windows and fonts are made in the
    // screen's, at the strip's dots per inch (dpi_).
    struct Fonts {
        HFONT gui = nullptr;                     // the system's GUI font at dpi_
        bool ownsGui = false;                    // made here, not the stock object
        std::vector<std::pair<int, HFONT>> bold; // by their logical pixels
    };
    static constexpr int kDroppedHeight = 160; // a combo box with its list dropped
    static constexpr int kTipWidth = 400;      // the widest a tooltip line grows
    PixelScale scale() const { return {static_cast<int>(dpi_)}; }
    static UINT systemDpi();
    static UINT windowDpi(HWND hwnd, UINT fallback);
    Fonts makeFonts(UINT dpi) const;
    static void deleteFonts(Fonts& fonts);
    void setFont(const Control& control, HWND hwnd);
    void placeBar();
    void applyDpi(UINT dpi);
    void dpiChanged(UINT dpi, const RECT& suggested);
    // access_win32.cpp: the names and descriptions a screen reader is told,
    // given by each control's window when asked.
    friend class ControlAccessible;
    static constexpr UINT_PTR kAccessSubclass = 2;
    void makeAccessible(HWND hwnd);
    // The answer to WM_GETOBJECT for a control's client: an accessible object
    // with the model's name and description, or 0 to leave it to the system.
    static LRESULT accessibleObject(HWND hwnd, WPARAM wp, LPARAM lp);
    std::string accessibleText(HWND hwnd, bool description) const;
    static LRESULT CALLBACK accessProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                       DWORD_PTR self);

    // tray_win32.cpp: the icon in the notification area.
    static HICON loadTrayIcon(HINSTANCE instance);
    void addTrayIcon();
    void removeTrayIcon();

    HINSTANCE instance_;
    WindowsTimers& timers_;
    SoundOutput& sound_;
    Model* model_ = nullptr;
    HWND owner_ = nullptr;
    HWND bar_ = nullptr;
    HWND tooltip_ = nullptr;
    HICON bigIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    HICON trayIcon_ = nullptr;
    UINT dpi_ = kLogicalDpi;
    Fonts fonts_;
    UINT taskbarCreated_ = 0;
    UINT showRequest_ = 0;
    bool trayAdded_ = false;
    std::vector<HWND> windows_; // by index in the model's control list
    std::unordered_map<HWND, Control*> controls_;
    std::unordered_map<HWND, bool> hover_;
    // The text last written to each label and button (setText).
    std::unordered_map<HWND, std::wstring> written_;
    bool updating_ = false; // the program itself is writing a control
    bool ended_ = false;
    bool com_ = false; // COM is ready on this thread: accessible objects can be handed over
};

} // namespace vmkt
