// The 指定 alarm set for 07:05:00 as the user sets it: the mode chosen, the
// three fields typed, the start button clicked, `settle` run after each
// event as the front end runs its own.
#pragma once

#include "app/program.h"

namespace vmkt {

template <class Settle> void armSpecifiedAt0705(Program& program, Settle settle) {
    program.组合框1.userChoose(indexOf(Mode::指定));
    settle();
    program.时1.userEdit("7");
    program.分1.userEdit("5");
    program.秒1.userEdit("0");
    program.超级按钮开始.userClick();
    settle();
}

} // namespace vmkt
