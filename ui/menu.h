// The popup menu as it is shown: the model's menu tree turned into the list
// of entries a toolkit's menu is built from, the same in both programs.
#pragma once

#include "app/model.h"

#include <vector>

namespace vmkt {

struct MenuEntry {
    enum class Type {
        Item,         // a command: `item` is chosen when it is picked
        Separator,    // a line between groups
        SubmenuBegin, // `item` opens a submenu holding the entries up to its SubmenuEnd
        SubmenuEnd,
    };
    Type type = Type::Item;
    // The menu item shown; nullptr for separators and submenu ends.
    MenuItem* item = nullptr;
};

// The entries of the menu as the model holds it now: hidden items and the
// hidden top item are left out; the level-1 items form the menu, and the
// visible level-2 items after a level-1 item form its submenu (a level-1
// item followed by no visible level-2 item is a plain command). Captions,
// disabled and checked states are read from `item`.
std::vector<MenuEntry> menuEntries(const Model& model);
// The same for a menu tree given in menu order.
std::vector<MenuEntry> menuEntries(const std::vector<MenuItem*>& menu);

} // namespace vmkt
