// The mode selector: choosing a mode presets the fields, shows the entry area
// and stores the choice for the next start.
#include "app/program.h"
#include "engine/conversions.h"

namespace vmkt {

// Three separate tests, each reading the selection afresh.
void Program::组合框1选择() {
    if (mode() == Mode::倒计) {
        时1.setText("0");
        分1.setText("30");
        秒1.setText("0");
        显示设定框();
        写设定文本(kSetting默认功能, 整数转文本(indexOf(Mode::倒计)));
    }
    if (mode() == Mode::指定) {
        标签2.setVisible(false);
        // The next minute, carried into the hour: at 14:59 "15" and "0", at
        // 23:59 "0" and "0", a time the clock shows. The hour and the minute
        // are two readings of the clock, the hour first.
        const std::int32_t hour = 文本转整数(当前小时文本());
        const std::int32_t minute = 文本转整数(当前分钟文本()) + 1;
        时1.setText(整数转文本(minute < 60 ? hour : (hour + 1) % 24));
        分1.setText(整数转文本(minute % 60));
        秒1.setText("0");
        显示设定框();
        写设定文本(kSetting默认功能, 整数转文本(indexOf(Mode::指定)));
    }
    if (mode() == Mode::整点) {
        标签2.setCaption("");
        时1.setText("0");
        分1.setText("0");
        秒1.setText("0");
        显示设定框();
        写设定文本(kSetting默认功能, 整数转文本(indexOf(Mode::整点)));
    }
}

void Program::显示设定框() {
    标签设定.setVisible(true);
    时1.setVisible(true);
    分1.setVisible(true);
    秒1.setVisible(true);
    标签2.setVisible(false);
}

void Program::隐藏设定框() {
    标签设定.setVisible(false);
    时1.setVisible(false);
    分1.setVisible(false);
    秒1.setVisible(false);
    标签2.setVisible(true);
}

} // namespace vmkt
