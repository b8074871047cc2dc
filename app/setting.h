// Every setting the clock stores, declared once: where it is stored, the text
// it reads as when nothing is stored, and how that text is read. While the
// program runs each setting lives in the control that shows it
// (settings/settings.cpp); these are what the start-up reads back.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vmkt {

enum class SettingKind {
    // "1" while on, no value while off; any other text reads as off.
    Flag,
    // Used as stored: no trimming, no range check.
    Text,
    // An item's place in a combo box, read as a number (文本转数值, then
    // 数值转整数); the selection write clamps it.
    Index,
};

struct Setting {
    // The key path, a backslash and the value name, as one text.
    const char* path;
    // What the setting reads as when nothing is stored.
    const char* fallback;
    SettingKind kind;
};

// The autostart entry has this path under both roots: the machine-wide one
// first, the user's own where that cannot be written. It holds the program's
// path; "空" when there is none.
inline constexpr Setting kSettingRun{"Software\\Microsoft\\Windows\\CurrentVersion\\Run\\VMKT",
                                     "空", SettingKind::Text};
inline constexpr Setting kSetting气球提示{"Software\\VMKT\\气球提示", "空", SettingKind::Flag};
inline constexpr Setting kSetting长鸣{"Software\\VMKT\\长鸣", "空", SettingKind::Flag};
inline constexpr Setting kSetting渐强{"Software\\VMKT\\渐强", "空", SettingKind::Flag};
// Seconds, as the user typed them; also the ring length the strip shows
// before the start-up has read anything.
inline constexpr Setting kSetting闹铃时长{"Software\\VMKT\\闹铃时长", "180", SettingKind::Text};
// 组合框1's item (Mode) and 组合框声音's (Action).
inline constexpr Setting kSetting默认功能{"Software\\VMKT\\默认功能", "0", SettingKind::Index};
inline constexpr Setting kSetting默认事件{"Software\\VMKT\\默认事件", "0", SettingKind::Index};

// A path's key and value name: split at the last backslash, the whole text
// the name when there is none. In UTF-8 a backslash byte is never part of a
// multi-byte character, so the byte search is exact.
inline std::pair<std::string, std::string> splitSettingPath(std::string_view path) {
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos)
        return {std::string(), std::string(path)};
    return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

// The paths alone, for whoever looks into the store.
inline constexpr const char* kRunPath = kSettingRun.path;
inline constexpr const char* k气球提示 = kSetting气球提示.path;
inline constexpr const char* k长鸣 = kSetting长鸣.path;
inline constexpr const char* k渐强 = kSetting渐强.path;
inline constexpr const char* k闹铃时长 = kSetting闹铃时长.path;
inline constexpr const char* k默认功能 = kSetting默认功能.path;
inline constexpr const char* k默认事件 = kSetting默认事件.path;

} // namespace vmkt
