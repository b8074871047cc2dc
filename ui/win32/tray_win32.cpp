// The icon in the notification area: its image, its tip, the balloon shown
// from it and the popup menu it opens.
#include "ui/win32/front_win32.h"

#include "platform/windows/utf16_windows.h"
#include "ui/menu.h"
#include "ui/win32/resource_win32.h"

#include <shellapi.h>

#include <algorithm>

namespace vmkt {

namespace {

void copyInto(wchar_t* out, std::size_t size, const std::wstring& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = L'\0';
}

// A menu takes "&" for the mark of a mnemonic, which it underlines; a caption
// is shown as it is written, so each of its ampersands is doubled.
std::wstring literalMenuText(const std::string& caption) {
    std::wstring text;
    for (const wchar_t c : toWide(caption)) {
        if (c == L'&')
            text += L'&';
        text += c;
    }
    return text;
}

} // namespace

// The icon for the notification area: the first image of the program
// icon's list that is 16 pixels wide, else its first 32-pixel image.
HICON Win32Front::loadTrayIcon(HINSTANCE instance) {
#pragma pack(push, 2)
    struct Entry {
        BYTE width, height, colours, reserved;
        WORD planes, bits;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    HRSRC group = FindResourceW(instance, MAKEINTRESOURCEW(kIconId), RT_GROUP_ICON);
    if (!group)
        return nullptr;
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(instance, group)));
    const DWORD size = SizeofResource(instance, group);
    if (!dir || size < 6)
        return nullptr;
    const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
    const Entry* chosen = nullptr;
    for (int want : {16, 32}) {
        for (WORD i = 0; i < count && !chosen; ++i) {
            if (6 + (i + 1) * sizeof(Entry) > size)
                break;
            const auto* e = reinterpret_cast<const Entry*>(dir + 6 + i * sizeof(Entry));
            if (e->width == want)
                chosen = e;
        }
        if (chosen)
            break;
    }
    if (!chosen)
        return nullptr;
    HRSRC image = FindResourceW(instance, MAKEINTRESOURCEW(chosen->id), RT_ICON);
    if (!image)
        return nullptr;
    auto* bits = static_cast<BYTE*>(LockResource(LoadResource(instance, image)));
    if (!bits)
        return nullptr;
    return CreateIconFromResourceEx(bits, SizeofResource(instance, image), TRUE, 0x00030000, 16, 16,
                                    LR_DEFAULTCOLOR);
}

void Win32Front::addTrayIcon() {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_;
    nid.uID = kTrayId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = trayIcon_ ? trayIcon_ : smallIcon_;
    copyInto(nid.szTip, std::size(nid.szTip), toWide(model_->托盘图标1.tip()));
    // When the shell announces a new notification area that still holds our
    // icon, the add fails: the icon is then brought up to date instead.
    trayAdded_ = Shell_NotifyIconW(NIM_ADD, &nid) || Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void Win32Front::removeTrayIcon() {
    if (!trayAdded_)
        return;
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_;
    nid.uID = kTrayId;
    Shell_NotifyIconW(NIM_DELETE, &nid);
    trayAdded_ = false;
}

void Win32Front::balloon(const Balloon& balloon) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_;
    nid.uID = kTrayId;
    nid.uVersion = NOTIFYICON_VERSION;
    if (!Shell_NotifyIconW(NIM_SETVERSION, &nid))
        return;
    nid.uFlags = NIF_INFO;
    copyInto(nid.szInfoTitle, std::size(nid.szInfoTitle), toWide(balloon.title));
    copyInto(nid.szInfo, std::size(nid.szInfo), toWide(balloon.text));
    switch (balloon.icon) {
    case BalloonIcon::None:
        nid.dwInfoFlags = NIIF_NONE;
        break;
    case BalloonIcon::Information:
        nid.dwInfoFlags = NIIF_INFO;
        break;
    case BalloonIcon::Warning:
        nid.dwInfoFlags = NIIF_WARNING;
        break;
    case BalloonIcon::Error:
        nid.dwInfoFlags = NIIF_ERROR;
        break;
    }
    // 0: the shortest the shell allows.
    nid.uTimeout = static_cast<UINT>(balloon.displayMs < 0 ? 0 : balloon.displayMs);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

// Command identifiers are positions in the list of chosen items, plus one.
HMENU Win32Front::makeMenu(const std::vector<MenuEntry>& entries, std::vector<MenuItem*>& items) {
    HMENU menu = CreatePopupMenu();
    HMENU into = menu;
    for (const MenuEntry& entry : entries) {
        if (entry.type == MenuEntry::Type::Separator) {
            AppendMenuW(into, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        if (entry.type == MenuEntry::Type::SubmenuEnd) {
            into = menu;
            continue;
        }
        const MenuItem& m = *entry.item;
        const UINT state = (m.disabled() ? MF_GRAYED : 0) | (m.checked() ? MF_CHECKED : 0);
        const std::wstring caption = literalMenuText(m.caption());
        if (entry.type == MenuEntry::Type::SubmenuBegin) {
            HMENU sub = CreatePopupMenu();
            AppendMenuW(menu, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(sub),
                        caption.c_str());
            into = sub;
        } else {
            items.push_back(entry.item);
            AppendMenuW(into, MF_STRING | state, items.size(), caption.c_str());
        }
    }
    return menu;
}

MenuItem* Win32Front::popupMenu(Model& model) {
    std::vector<MenuItem*> items;
    HMENU menu = makeMenu(menuEntries(model), items);
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if its owner is the
    // foreground window; the null message afterwards lets it close for good.
    SetForegroundWindow(owner_);
    UINT chosen = 0;
    {
        Model::ModalScope modal(*model_);
        chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x + 3,
                                                  at.y + 3, 0, owner_, nullptr));
    }
    PostMessageW(owner_, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == 0 || chosen > items.size())
        return nullptr;
    return items[chosen - 1];
}

} // namespace vmkt
