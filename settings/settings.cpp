// The settings: restored into the controls that hold them at start-up, and
// the four commands of the "软件设置" submenu. While the program runs each
// setting lives in its control; every change is written through at once.
#include "app/program.h"
#include "engine/conversions.h"

namespace vmkt {

// An entry names this program when it holds the program's path, or the form
// in which this platform writes it (quoted, where a path with spaces needs it).
bool Program::自启动项指向本程序(RegRoot root) {
    const std::string stored = 读设定文本(kSettingRun, root);
    return stored == 程序路径() || stored == platform().system.autostartEntry();
}

// The machine-wide entry or the user's own: either one starts the program.
bool Program::自启动已登记() {
    return 自启动项指向本程序(RegRoot::LocalMachine) || 自启动项指向本程序(RegRoot::CurrentUser);
}

void Program::恢复自启动() {
    随系统启动.setChecked(自启动已登记());
}

void Program::恢复气泡提醒() {
    气泡提醒.setChecked(读设定开关(kSetting气球提示));
}

// Only the tick comes back; "设置闹铃时长" stays enabled until the command
// itself switches long ring on.
void Program::恢复长鸣() {
    无操作时长鸣.setChecked(读设定开关(kSetting长鸣));
}

void Program::恢复铃声渐强() {
    铃声渐强.setChecked(读设定开关(kSetting渐强));
}

void Program::恢复闹铃时长() {
    标签闹铃时长.setCaption(读设定文本(kSetting闹铃时长));
}

// The selection write clamps and raises no event.
void Program::恢复默认功能() {
    组合框1.setSelection(读设定序号(kSetting默认功能));
}

void Program::恢复默认事件() {
    组合框声音.setSelection(读设定序号(kSetting默认事件));
}

// The direction follows the check mark alone, never what the store holds.
// The machine-wide entry needs rights that an ordinary user lacks; the user's
// own entry starts the program at that user's log-on just as well. The mark
// shows what was stored, so a failed write or delete is not shown as done.
void Program::随系统启动命令() {
    if (随系统启动.checked()) {
        删除注册表项(RegRoot::LocalMachine, kRunPath);
        删除注册表项(RegRoot::CurrentUser, kRunPath);
        随系统启动.setChecked(自启动已登记());
    } else {
        const std::string entry = platform().system.autostartEntry();
        const bool stored = 写注册表文本(RegRoot::LocalMachine, kRunPath, entry) ||
                            写注册表文本(RegRoot::CurrentUser, kRunPath, entry);
        随系统启动.setChecked(stored);
    }
}

void Program::气泡提醒命令() {
    if (气泡提醒.checked()) {
        写设定开关(kSetting气球提示, false);
        气泡提醒.setChecked(false);
    } else {
        写设定开关(kSetting气球提示, true);
        气泡提醒.setChecked(true);
    }
}

// While long ring is switched on, the ring length cannot be changed.
void Program::无操作时长鸣命令() {
    if (无操作时长鸣.checked()) {
        写设定开关(kSetting长鸣, false);
        无操作时长鸣.setChecked(false);
        设置闹铃时长.setDisabled(false);
    } else {
        写设定开关(kSetting长鸣, true);
        无操作时长鸣.setChecked(true);
        设置闹铃时长.setDisabled(true);
    }
}

void Program::铃声渐强命令() {
    if (铃声渐强.checked()) {
        写设定开关(kSetting渐强, false);
        铃声渐强.setChecked(false);
    } else {
        写设定开关(kSetting渐强, true);
        铃声渐强.setChecked(true);
    }
}

// The text is used as entered: no trimming, no range check. A cancelled box
// leaves the ring length as it was and writes nothing.
void Program::设置闹铃时长命令() {
    const std::string initial = 标签闹铃时长.caption();
    const auto text = 询问文本("请输入闹铃的时长，单位为“秒”", "输入时间：", initial, true);
    if (text) {
        标签闹铃时长.setCaption(*text);
        写设定文本(kSetting闹铃时长, *text);
    }
    platform().ui.processPendingEvents();
}

std::string Program::读设定文本(const Setting& setting, RegRoot root) {
    return 读注册表文本(root, setting.path, setting.fallback);
}

bool Program::读设定开关(const Setting& setting) {
    return 读设定文本(setting) == "1";
}

int Program::读设定序号(const Setting& setting) {
    return 数值转整数(文本转数值(读设定文本(setting)));
}

bool Program::写设定文本(const Setting& setting, const std::string& text) {
    return 写注册表文本(RegRoot::CurrentUser, setting.path, text);
}

void Program::写设定开关(const Setting& setting, bool on) {
    if (on)
        写注册表文本(RegRoot::CurrentUser, setting.path, "1");
    else
        删除注册表项(RegRoot::CurrentUser, setting.path);
}

std::optional<std::string> Program::询问文本(const std::string& prompt, const std::string& title,
                                             const std::string& initial, bool wholeNumber) {
    return platform().ui.inputBox(prompt, title.empty() ? "请输入：" : title, initial, wholeNumber);
}

} // namespace vmkt
