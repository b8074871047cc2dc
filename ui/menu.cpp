/*
 * Flattens the model's menu into entries a front end builds its menu from. Hidden items and those
 * below level 1 are dropped; a level-1 item followed by a deeper one opens a submenu, closed at
 * the next level-1 item or the end. Deeper levels all share that one submenu.
 */
#include "ui/menu.h"

namespace vmkt {

std::vector<MenuEntry> menuEntries(const Model& model) {
    return menuEntries(model.menu());
}

std::vector<MenuEntry> menuEntries(const std::vector<MenuItem*>& menu) {
    std::vector<MenuItem*> shown;
    for (MenuItem* item : menu)
        if (!item->hidden() && item->level() >= 1)
            shown.push_back(item);

    std::vector<MenuEntry> entries;
    bool inSubmenu = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        MenuItem* item = shown[i];
        if (item->level() == 1 && inSubmenu) {
            entries.push_back({MenuEntry::Type::SubmenuEnd, nullptr});
            inSubmenu = false;
        }
        if (item->separator()) {
            entries.push_back({MenuEntry::Type::Separator, nullptr});
            continue;
        }
        // A level-1 item with nothing deeper right after it stays a plain item.
        const bool opens = item->level() == 1 && i + 1 < shown.size() && shown[i + 1]->level() > 1;
        if (opens) {
            entries.push_back({MenuEntry::Type::SubmenuBegin, item});
            inSubmenu = true;
            continue;
        }
        entries.push_back({MenuEntry::Type::Item, item});
    }
    if (inSubmenu)
        entries.push_back({MenuEntry::Type::SubmenuEnd, nullptr});
    return entries;
}

} // namespace vmkt
