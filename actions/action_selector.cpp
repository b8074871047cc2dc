// The action combo box: a sound item plays once as a preview, the separator
// steps back to the item above it, and every real choice is stored.
#include "app/program.h"
#include "engine/conversions.h"

namespace vmkt {

// Separate tests, each reading the selection afresh.
void Program::组合框声音选择() {
    for (const Action sound : kSounds) {
        if (action() == sound) {
            播放片段(clipOf(sound));
            写设定文本(kSetting默认事件, 整数转文本(indexOf(sound)));
        }
    }
    if (action() == Action::分隔线) // raises no event: no preview, nothing stored
        组合框声音.setSelection(indexOf(Action::风铃响));
    for (const Action machine : kMachineActions) {
        if (action() == machine)
            写设定文本(kSetting默认事件, 整数转文本(indexOf(machine)));
    }
}

} // namespace vmkt
