// The items of the two combo boxes by their place in the list: what the
// clock counts towards (组合框1) and what it does when the alarm falls due
// (组合框声音). The selection itself stays the state, as the model has it;
// these name its values.
#pragma once

#include "audio/clips.h"

namespace vmkt {

enum class Mode : int { 倒计 = 0, 指定 = 1, 整点 = 2 };

enum class Action : int {
    Vemko叫 = 0,
    布谷鸟 = 1,
    风铃响 = 2,
    分隔线 = 3,
    关机 = 4,
    休眠 = 5,
    关屏 = 6
};

// The three ring sounds and the three things done to the machine, each in
// the order of the list; the separator line is neither.
inline constexpr Action kSounds[] = {Action::Vemko叫, Action::布谷鸟, Action::风铃响};
inline constexpr Action kMachineActions[] = {Action::关机, Action::休眠, Action::关屏};

constexpr bool isSound(Action a) {
    return a == Action::Vemko叫 || a == Action::布谷鸟 || a == Action::风铃响;
}

// Powers the machine off or suspends it: nothing the user would want done
// long after the time they meant.
constexpr bool stopsMachine(Action a) {
    return a == Action::关机 || a == Action::休眠;
}

constexpr int indexOf(Mode m) {
    return static_cast<int>(m);
}
constexpr int indexOf(Action a) {
    return static_cast<int>(a);
}

// The clip a sound item rings with.
inline Clip clipOf(Action sound) {
    if (sound == Action::布谷鸟)
        return 铃声1;
    if (sound == Action::风铃响)
        return 铃声2;
    return 铃声0;
}

} // namespace vmkt
