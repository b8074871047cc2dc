// The front end's life: the owner window and the strip made with every
// control and the tray icon, the event loop that runs the model's timers and
// queue, and the end, when the window is destroyed.
#include "ui/win32/front_win32.h"

#include "platform/windows/utf16_windows.h"
#include "ui/win32/resource_win32.h"

#include <commctrl.h>
#include <objbase.h>

namespace vmkt {

namespace {

constexpr wchar_t kOwnerClass[] = L"VmktOwner";
constexpr wchar_t kBarClass[] = L"VmktBar";

} // namespace

Win32Front::Win32Front(HINSTANCE instance, WindowsTimers& timers, SoundOutput& sound)
    : instance_(instance), timers_(timers), sound_(sound) {}

Win32Front::~Win32Front() {
    removeTrayIcon();
    if (bar_)
        DestroyWindow(bar_);
    if (owner_)
        DestroyWindow(owner_);
    deleteFonts(fonts_);
    for (HICON i : {bigIcon_, smallIcon_, trayIcon_})
        if (i)
            DestroyIcon(i);
    if (com_)
        CoUninitialize();
}

bool Win32Front::create(Model& model) {
    model_ = &model;
    // A screen reader's requests for the controls' accessible objects are
    // answered with COM objects (access_win32.cpp).
    if (!com_)
        com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);

    bigIcon_ =
        static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    trayIcon_ = loadTrayIcon(instance_);

    WNDCLASSEXW owner{};
    owner.cbSize = sizeof owner;
    owner.lpfnWndProc = ownerProc;
    owner.hInstance = instance_;
    owner.lpszClassName = kOwnerClass;
    WNDCLASSEXW bar{};
    bar.cbSize = sizeof bar;
    bar.lpfnWndProc = barProc;
    bar.hInstance = instance_;
    bar.hIcon = bigIcon_;
    bar.hIconSm = smallIcon_;
    bar.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    bar.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    bar.lpszClassName = kBarClass;
    // A class that a front before this one registered serves again.
    const auto registered = [](const WNDCLASSEXW& cls) {
        return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    };
    if (!registered(owner) || !registered(bar))
        return false;

    const std::wstring title = toWide(model.窗口.title());
    // The strip has no taskbar button: it is owned by a tool window that is
    // never shown. That window also takes the timers and the tray icon's
    // messages, which go on while the strip is hidden.
    owner_ = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, title.c_str(), WS_POPUP, 0, 0, 0, 0,
                             nullptr, nullptr, instance_, this);
    if (!owner_)
        return false;
    const Window& w = model.窗口;
    // Placed at the system's density first, then at its own screen's.
    dpi_ = systemDpi();
    const PixelScale s = scale();
    bar_ = CreateWindowExW(WS_EX_TOPMOST, kBarClass, title.c_str(), WS_POPUP | WS_CLIPCHILDREN,
                           s.toScreen(w.left()), s.toScreen(w.top()), s.toScreen(w.width()),
                           s.toScreen(w.height()), owner_, nullptr, instance_, this);
    if (!bar_)
        return false;
    if (const UINT dpi = windowDpi(bar_, dpi_); dpi != dpi_) {
        dpi_ = dpi;
        placeBar();
    }
    SetWindowPos(bar_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    fonts_ = makeFonts(dpi_);
    if (!createControls())
        return false;

    timers_.setWindow(owner_);
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    showRequest_ = showRequestMessage();
    // A clock started with higher rights still hears a later start of the
    // same user's.
    if (showRequest_ != 0)
        ChangeWindowMessageFilterEx(owner_, showRequest_, MSGFLT_ALLOW, nullptr);
    // The notification area reports a double click (WM_LBUTTONDBLCLK), the
    // toggle; the tip says so.
    model.托盘图标1.setClick(TrayClick::Double);
    addTrayIcon();
    // The sound output is readied by the clock itself, in the seconds before
    // an alarm falls due.
    model.setObserver(this);
    return true;
}

// In logical pixels, rounded down, so that the strip placed from it stays on
// the screen.
UINT Win32Front::showRequestMessage() {
    return RegisterWindowMessageW(L"VMKT.ShowStrip");
}

HWND Win32Front::runningOwnerWindow() {
    return FindWindowW(kOwnerClass, nullptr);
}

int Win32Front::screenWidth() {
    return scale().spanToLogical(GetSystemMetrics(SM_CXSCREEN));
}

void Win32Front::processPendingEvents() {
    Model::ModalScope modal(*model_);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (model_)
        model_->runQueued();
}

void Win32Front::blockFor(int ms) {
    if (ms > 0)
        Sleep(static_cast<DWORD>(ms));
}

// Waits for messages and for the timers' own handles at once: a timer's
// instant wakes the loop to the microsecond, where its WM_TIMER would come
// in whole milliseconds (it still ticks inside the modal loops of boxes and
// menus, which wait for messages only).
int Win32Front::run() {
    settle();
    MSG msg;
    while (!ended_) {
        const DWORD count = timers_.handleCount();
        const DWORD woken = MsgWaitForMultipleObjectsEx(count, timers_.handles(), INFINITE,
                                                        QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken < WAIT_OBJECT_0 + count) {
            if (const auto timer = timers_.onSignalled(woken - WAIT_OBJECT_0);
                timer && model_ && !ended_) {
                model_->tick(*timer);
                settle();
            }
            continue;
        }
        if (woken == WAIT_FAILED) {
            // No waiting on the handles: messages alone, the window timers tick.
            if (GetMessageW(&msg, nullptr, 0, 0) <= 0)
                return 0;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        while (!ended_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return 0;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return 0;
}

void Win32Front::settle() {
    if (model_)
        model_->settle();
}

void Win32Front::eventQueued() {
    if (owner_ && !ended_)
        PostMessageW(owner_, kRunQueued, 0, 0);
}

// The window goes with every control, the tray icon leaves the notification
// area, the sounds stop and the event loop ends.
void Win32Front::destroyed() {
    if (ended_)
        return;
    ended_ = true;
    timers_.stopAll();
    sound_.stopAll();
    removeTrayIcon();
    controls_.clear();
    written_.clear();
    hover_.clear();
    if (bar_)
        DestroyWindow(bar_);
    bar_ = nullptr;
    tooltip_ = nullptr;
    if (owner_)
        DestroyWindow(owner_);
    owner_ = nullptr;
    PostQuitMessage(0);
}

} // namespace vmkt
