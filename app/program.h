// The clock program: the window model with every handler routed to it, the
// global counters, the parts added beyond the model (the wake keeper, the
// snooze's count, the sound's warm-up), and the platform services the
// handlers call. Each subsystem defines its handlers in its own directory
// (engine/, actions/, settings/, ui/); this header, the hub, is where they
// meet, and only source files include it.
#pragma once

#include "actions/snooze.h"
#include "actions/warm_up.h"
#include "app/choices.h"
#include "app/model.h"
#include "app/platform.h"
#include "app/setting.h"
#include "engine/wake_keeper.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vmkt {

class Program : public Model {
public:
    explicit Program(Platform& platform);

    Platform& platform() { return platform_; }

    // Program start up to the event loop: raise created (the start-up
    // sequence), then show the window. The front end then runs its event loop
    // until destroyed() and exits with code 0.
    void start();
    bool started() const { return started_; }

    // Milliseconds left in a running countdown.
    std::int32_t 倒计剩余毫秒 = 0;
    // Seconds of ringing left.
    std::int32_t 闹铃剩余秒数 = 0;
    // The third counter, the seconds until a snoozed alarm rings again, is
    // the snooze's (Snooze::secondsLeft).
    const Snooze& snooze() const { return snooze_; }

    // The selected items of the two combo boxes, and whether an alarm is
    // armed: the start button reads "停止" exactly while one is (its caption
    // is the flag the model keeps).
    Mode mode() const { return static_cast<Mode>(组合框1.selection()); }
    Action action() const { return static_cast<Action>(组合框声音.selection()); }
    bool armed() const { return 超级按钮开始.caption() == "停止"; }

    // ---- start-up sequence ----
    void 启动序列();

    // ---- time fields ----
    void 时间框文本改变(EditBox& box);
    void 时间框双击(EditBox& box);
    std::string 当前小时文本();
    std::string 当前分钟文本();
    std::string 当前秒文本();

    // ---- mode selector ----
    void 组合框1选择();
    void 显示设定框();
    void 隐藏设定框();

    // ---- start/stop ----
    void 开始按钮单击();

    // ---- mode timers ----
    void 倒计时钟周期();
    void 指定时钟周期();
    void 整点时钟周期();
    void 触发闹铃(Timer& modeTimer);
    // The set time missed by more than kLatestFiringS: the user is told.
    void 错过闹铃();

    // ---- the 指定 alarm and a sleeping machine ----
    // The second of the day that the three fields name, when each is a text
    // that a clock reading can equal; nothing otherwise.
    std::optional<std::int64_t> 指定秒数();
    // Sets, moves or clears the wake-up for the armed 指定 alarm after the
    // fields. Gives false when the system refused to set one.
    bool 设定唤醒();
    void 系统恢复();
    void 窗口销毁();
    // A countdown that powers the machine off or suspends it is stopped when
    // the machine has slept more than kLongestCountdownSleepS since its last
    // tick. Gives whether it was stopped.
    bool 停止睡过的倒计();

    // ---- firing ----
    void 闹铃响起();
    void 显示到时提示();
    void 弹出气泡();

    // ---- ring monitor and flashing ----
    void 监视变量周期();
    void 闪烁周期();

    // ---- snooze ----
    // Whether the ringing alarm can be snoozed now: "稍后再响" is shown
    // exactly then.
    bool 可稍后再响() const;
    void 稍后再响命令();
    void 稍后时钟周期();
    std::string 稍后文本() const;
    // Counts the time the machine slept since the snooze's last tick or
    // resume. Gives whether that ended the snooze: its ring was due during
    // the sleep, and it rang or was missed.
    bool 稍后睡过();
    // The snoozed alarm rings again.
    void 稍后响起();
    // The snoozed alarm's ring passed more than kLatestFiringS ago while the
    // machine slept: the alarm is stopped and the user is told.
    void 错过稍后再响();

    // ---- sounds ----
    // Plays a complete RIFF WAVE file, such as a clip of audio/clips.h;
    // a rising one starts softly (铃声渐强).
    void 播放片段(std::span<const std::uint8_t> clip, bool looped = false, bool rising = false);
    void 停止全部声音();
    void 组合框声音选择();
    // The sound output is readied in the seconds before a sound alarm falls
    // due and let go again when no alarm is near or ringing.
    void 预热声音();

    // ---- settings ----
    std::string 读注册表文本(RegRoot root, const std::string& path, const std::string& fallback);
    bool 写注册表文本(RegRoot root, const std::string& path, const std::string& text);
    bool 删除注册表项(RegRoot root, const std::string& path);
    // A setting of the current user's, read as its kind says (app/setting.h),
    // and written: a flag is stored as "1" while on and deleted while off.
    std::string 读设定文本(const Setting& setting, RegRoot root = RegRoot::CurrentUser);
    bool 读设定开关(const Setting& setting);
    int 读设定序号(const Setting& setting);
    bool 写设定文本(const Setting& setting, const std::string& text);
    void 写设定开关(const Setting& setting, bool on);
    std::optional<std::string> 询问文本(const std::string& prompt, const std::string& title,
                                        const std::string& initial, bool wholeNumber);
    bool 自启动项指向本程序(RegRoot root);
    bool 自启动已登记();
    void 恢复自启动();
    void 恢复气泡提醒();
    void 恢复长鸣();
    void 恢复铃声渐强();
    void 恢复闹铃时长();
    void 恢复默认功能();
    void 恢复默认事件();
    void 随系统启动命令();
    void 气泡提醒命令();
    void 无操作时长鸣命令();
    void 铃声渐强命令();
    void 设置闹铃时长命令();
    std::string 程序路径();

    // ---- bar and tray ----
    void 最小化按钮单击();
    void 关闭按钮单击();
    BoxAnswer 窗口可否关闭();
    void 托盘双击();
    void 托盘右键();
    void 显示界面命令();
    void 关于命令();
    void 退出软件命令();

protected:
    void written(Control& control, Prop prop) override;

private:
    void route();
    Platform& platform_;
    bool started_ = false;
    // The wall-clock second (local milliseconds / 1000) up to which the
    // specified-time timer has compared the clock in this run.
    std::optional<std::int64_t> 指定已比较到秒_;
    // When the armed 指定 alarm, or a snoozed alarm's next ring, last fell
    // due (local milliseconds), until it is stopped or armed again.
    std::optional<std::int64_t> 响起时刻_;
    // The system's count of time asleep at the countdown's start or last tick.
    std::int64_t 倒计睡眠基准_ = 0;
    // What was added beyond the model keeps its own state: the wake-up and
    // the hold, the sound's warm-up, the snooze's count.
    WakeKeeper wake_;
    SoundWarmUp warmUp_;
    Snooze snooze_;
};

// A set second that the clock passed by at most this many seconds before a
// tick still falls due at that tick; one passed by more is missed.
inline constexpr std::int64_t kLatestFiringS = 60;

// A countdown whose action is a power action and that the machine slept
// through for longer than this is stopped rather than left to act late.
inline constexpr std::int64_t kLongestCountdownSleepS = 60;
// A resume notice that comes this long after a 指定 alarm fell due still
// keeps the machine awake for it.
inline constexpr std::int64_t kResumeAfterFiringS = 120;
// The sound output is readied this many seconds before an alarm with a sound
// falls due.
inline constexpr std::int64_t kWarmUpLeadS = 5;

// Texts shown to the user.
inline constexpr const char* k关闭确认文本 = "闹钟提醒正在运行，确定要关闭软件吗？";
inline constexpr const char* k关闭确认标题 = "重要提示：";
inline constexpr const char* k关于标题 = "关于Vemko";
extern const char* const k关于文本;

} // namespace vmkt
