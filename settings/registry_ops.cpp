// The three registry operations of the clock. A path is the key path, a
// backslash and the value name, as one text. No operation ever reports an
// error to the user; a write tells its caller whether the value was stored,
// which only the autostart command needs.
#include "app/program.h"

namespace vmkt {

std::string Program::读注册表文本(RegRoot root, const std::string& path,
                                  const std::string& fallback) {
    const auto [key, name] = splitSettingPath(path);
    return platform().registry.readText(root, key, name).value_or(fallback);
}

bool Program::写注册表文本(RegRoot root, const std::string& path, const std::string& text) {
    const auto [key, name] = splitSettingPath(path);
    return platform().registry.writeText(root, key, name, text);
}

// Removes the value; when there was none to remove, a key whose path is the
// whole text goes instead, if there is one.
bool Program::删除注册表项(RegRoot root, const std::string& path) {
    const auto [key, name] = splitSettingPath(path);
    if (platform().registry.deleteValue(root, key, name))
        return true;
    return platform().registry.deleteKey(root, path);
}

std::string Program::程序路径() {
    return platform().system.programPath();
}

} // namespace vmkt
