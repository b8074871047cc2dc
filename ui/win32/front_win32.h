// The Windows front end: the strip as a borderless, topmost pop-up window
// with native controls, the tray icon with its popup menu and balloon, the
// message boxes and the input box. It shows the window model and feeds the
// user's input into it; it keeps no state of the clock's own.
#pragma once

#include "app/model.h"
#include "app/platform.h"
#include "platform/windows/timers_windows.h"

#include <windows.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace vmkt {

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
    HWND ownerWindow() const { return owner_; }

    // Ui
    int screenWidth() override;
    void processPendingEvents() override;
    void blockFor(int ms) override;
    BoxAnswer messageBox(const std::string& text, const std::string& title,
                         BoxStyle style) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& initial, bool wholeNumber) override;
    MenuItem* popupMenu(Model& model) override;
    void balloon(const std::string& title, const std::string& text, BalloonIcon icon,
                 int timeoutMs) override;
    // ModelObserver
    void propertyChanged(Control& control, Prop prop) override;
    void eventQueued() override;
    void destroyed() override;

private:
    static LRESULT CALLBACK ownerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK barProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK labelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                      DWORD_PTR self);
    static LRESULT CALLBACK editProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                     DWORD_PTR self);
    static LRESULT CALLBACK buttonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                       DWORD_PTR self);
    LRESULT onOwner(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT onBar(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    bool createControls();
    HWND createControl(Control& control, int id);
    void addTrayIcon();
    void removeTrayIcon();
    void drawButton(const DRAWITEMSTRUCT& item);
    void paintBar();
    void closeRequest(bool endOfSession, LRESULT& result);
    Control* controlOf(HWND hwnd) const;
    HWND windowOf(const Control& control) const;
    void setText(HWND hwnd, const std::string& text);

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
    HFONT guiFont_ = nullptr;
    std::vector<HFONT> buttonFonts_; // bold caption fonts, made for the buttons that have one
    UINT taskbarCreated_ = 0;
    bool trayAdded_ = false;
    std::vector<HWND> windows_; // by index in the model's control list
    std::unordered_map<HWND, Control*> controls_;
    std::unordered_map<HWND, bool> hover_;
    bool updating_ = false; // the program itself is writing a control
    bool ended_ = false;
};

} // namespace vmkt
