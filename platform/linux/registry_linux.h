// The settings store on Linux: registry keys become groups of INI files
// (QSettings), one file per scope, and the autostart value of each scope
// becomes an XDG autostart entry.
//
//   CurrentUser  -> $XDG_CONFIG_HOME/VMKT/VMKT.ini          (~/.config by default)
//   LocalMachine -> <first of $XDG_CONFIG_DIRS>/VMKT/VMKT.ini (/etc/xdg by default)
//   "Software\Microsoft\Windows\CurrentVersion\Run", value "VMKT":
//     CurrentUser  -> $XDG_CONFIG_HOME/autostart/vmkt.desktop
//     LocalMachine -> <first of $XDG_CONFIG_DIRS>/autostart/vmkt.desktop
//
// The clock keeps every setting, the autostart entry included, in the
// registry's terms, and so do its headless store and its scenario files.
// Only this one value lives elsewhere on a Linux desktop, so the store
// recognises its path and maps it here, rather than the platform interface
// gaining a service for one value that every platform would have to provide.
//
// The two entries meet as the XDG autostart rules have it, and each reads as
// what this user's session does with it:
// - The user's file of that name overrides the machine's. While it exists,
//   the machine's value reads as absent, and a write of it stores nothing and
//   fails, since it would not start the program for this user.
// - A user's file with Hidden=true (or X-GNOME-Autostart-enabled=false, as a
//   desktop's start-up settings leave it) starts nothing and hides the
//   machine's: it reads as absent. Deleting the user's value while the machine's file is
//   still there (an ordinary user cannot remove it) leaves such a file, so
//   that the machine-wide entry no longer starts the program for this user.
//
// A key path such as "Software\VMKT" is the group Software/VMKT of its file.
// Every write re-reads the file and replaces it atomically, so values written
// by another instance are kept and a crash leaves the old file whole.
#pragma once

#include "app/platform.h"

#include <optional>
#include <string>

namespace vmkt {

class LinuxRegistry : public Registry {
public:
    // The directories come from the XDG environment variables, read now.
    LinuxRegistry();
    // Explicit directories: the user's configuration directory (in place of
    // $XDG_CONFIG_HOME) and the machine's (in place of $XDG_CONFIG_DIRS). An
    // empty one falls back to the environment.
    LinuxRegistry(std::string userConfigDir, std::string machineConfigDir);

    std::optional<std::string> readText(RegRoot root, const std::string& key,
                                        const std::string& name) override;
    bool writeText(RegRoot root, const std::string& key, const std::string& name,
                   const std::string& text) override;
    bool deleteValue(RegRoot root, const std::string& key, const std::string& name) override;
    bool deleteKey(RegRoot root, const std::string& key) override;

    std::string iniPath(RegRoot root) const;
    // The autostart entry of the scope.
    std::string autostartPath(RegRoot root) const;

    // The Exec value of a desktop entry that runs the program at the path,
    // and back (nothing when the value holds no program).
    static std::string execFromPath(const std::string& path);
    static std::optional<std::string> pathFromExec(const std::string& exec);

private:
    std::optional<std::string> readAutostart(RegRoot root) const;
    bool writeAutostart(RegRoot root, const std::string& programPath);
    bool deleteAutostart(RegRoot root);

    std::string userDir_;
    std::string machineDir_;
};

} // namespace vmkt
