/*
 * Keeps the window model's state and its rules of change. Each setter stores its value, with
 * numbers clamped to range, then calls Control::changed, which goes through Model::notify: the
 * virtual written() hook lets dependent state follow before the observer hears of the write. User
 * input either runs a handler at once (clicks, edits, double clicks) or posts it to the model's
 * queue (combo choices, menu selections), and settle() drains that queue. A requested destruction
 * waits until no modal loop is open; once it has run, ticks, posts and settles do nothing. get()
 * maps a control's kind and a property onto a Value.
 */
#include "app/model.h"
#include "app/setting.h"

#include <algorithm>

namespace vmkt {

namespace {

// Clamps in 64 bits before narrowing, so the result always fits an int; with lo -32627 and hi
// 32627, 40000 gives 32627.
int clampTo(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return static_cast<int>(std::clamp(v, lo, hi));
}

// An empty handler is skipped, so a control whose event nobody wired raises nothing.
void run(const Handler& handler) {
    if (handler)
        handler();
}

} // namespace

Control::Control(Model& model, Kind kind, std::string name, Rect place)
    : model_(model), kind_(kind), name_(std::move(name)), place_(place) {}

// Every setter ends here, so every write reaches the written() hook and the observer, even one
// that stores the value already held.
void Control::changed(Prop prop) {
    model_.notify(*this, prop);
}

// ---- window ----------------------------------------------------------------

Window::Window(Model& model) : Control(model, Kind::Window, "窗口", {50, 50, 333, 105}) {}

// Positions are limited to what the window system accepts, sizes likewise.
void Window::setLeft(int v) {
    // Example: setLeft(-40000) stores -32627 and still notifies Left.
    left_ = clampTo(v, -32627, 32627);
    changed(Prop::Left);
}
void Window::setTop(int v) {
    top_ = clampTo(v, -32627, 32627);
    changed(Prop::Top);
}
// A move reported while the strip is hidden is ignored; otherwise only the coordinates that differ
// are written, so the observer hears one change for each axis that moved.
void Window::userMoved(int left, int top) {
    if (!visible_)
        return;
    if (left != left_)
        setLeft(left);
    if (top != top_)
        setTop(top);
}
void Window::setWidth(int v) {
    width_ = clampTo(v, 0, 32627);
    changed(Prop::Width);
}
void Window::setHeight(int v) {
    height_ = clampTo(v, 0, 32627);
    changed(Prop::Height);
}
// A resume reported after the window was destroyed runs nothing.
void Window::systemResumed() {
    if (!model().destroyed())
        run(onResumed);
}
void Window::setVisible(bool v) {
    visible_ = v;
    changed(Prop::Visible);
}

// ---- edit box --------------------------------------------------------------

EditBox::EditBox(Model& model, std::string name, Rect place, Text text)
    : Control(model, Kind::EditBox, std::move(name), place), text_(std::move(text)) {}

// The observer hears of the write before onTextChanged runs, and the handler runs on every write,
// so a handler that writes the text again recurses.
void EditBox::setText(Text text) {
    text_ = std::move(text);
    changed(Prop::Text);
    run(onTextChanged);
}

void EditBox::setVisible(bool v) {
    visible_ = v;
    changed(Prop::Visible);
}

void EditBox::setColour(Colour c) {
    colour_ = c;
    changed(Prop::Colour);
}

// Takes exactly one byte, so a multibyte UTF-8 character is refused. "-" is taken wherever it is
// typed, so "-5-" passes the filter.
bool EditBox::acceptsTyped(std::string_view character) {
    return character.size() == 1 &&
           ((character[0] >= '0' && character[0] <= '9') || character[0] == '-');
}

// Keeps the filtered characters in order without checking the result as a number: "1a-2" gives
// "1-2".
Text EditBox::typedWholeNumber(std::string_view typed) {
    Text taken;
    for (char c : typed)
        if (acceptsTyped(std::string_view(&c, 1)))
            taken += c;
    return taken;
}

void EditBox::userEdit(Text text) {
    setText(std::move(text));
}

void EditBox::userDoubleClick() {
    run(onDoubleClicked);
}

// ---- label -----------------------------------------------------------------

Label::Label(Model& model, std::string name, Rect place, Text caption, bool visible, bool centred)
    : Control(model, Kind::Label, std::move(name), place), caption_(std::move(caption)),
      visible_(visible), centred_(centred) {}

void Label::setCaption(Text caption) {
    caption_ = std::move(caption);
    changed(Prop::Caption);
}

void Label::setVisible(bool v) {
    visible_ = v;
    changed(Prop::Visible);
}

void Label::setColour(Colour c) {
    colour_ = c;
    changed(Prop::Colour);
}

// ---- combo box -------------------------------------------------------------

ComboBox::ComboBox(Model& model, std::string name, Rect place, std::vector<Text> items)
    : Control(model, Kind::ComboBox, std::move(name), place), items_(std::move(items)) {}

// A selection of -1, or one past the items, gives an empty text.
Text ComboBox::text() const {
    if (selection_ < 0 || selection_ >= static_cast<int>(items_.size()))
        return {};
    return items_[static_cast<std::size_t>(selection_)];
}

// With three items, 7 stores 2 and -5 stores -1; the write notifies even when the selection is
// unchanged.
void ComboBox::setSelection(std::int64_t v) {
    selection_ = clampTo(v, -1, static_cast<std::int64_t>(items_.size()) - 1);
    changed(Prop::Selection);
}

void ComboBox::setDisabled(bool v) {
    disabled_ = v;
    changed(Prop::Disabled);
}

// The selection is written at once, but the handler is only posted, so it reads whatever selection
// holds when the queue runs.
void ComboBox::userChoose(int index) {
    if (disabled_ || index < 0 || index >= static_cast<int>(items_.size()))
        return;
    setSelection(index);
    if (onItemSelected)
        model().post(onItemSelected);
}

// ---- button ----------------------------------------------------------------

Button::Button(Model& model, std::string name, Rect place, Text caption, Text tip)
    : Control(model, Kind::Button, std::move(name), place), caption_(std::move(caption)),
      tip_(std::move(tip)) {}

void Button::setCaption(Text caption) {
    caption_ = std::move(caption);
    changed(Prop::Caption);
}

void Button::setTip(Text tip) {
    tip_ = std::move(tip);
    changed(Prop::Tip);
}

void Button::userClick() {
    run(onClicked);
}

// ---- timer -----------------------------------------------------------------

Timer::Timer(Model& model, std::string name, TimerId id)
    : Control(model, Kind::Timer, std::move(name)), id_(id) {}

// A negative period stores 0; one above the int32 maximum stores 0x7FFFFFFF. An unchanged period
// returns before the timer service, the hook or the observer hears of it.
void Timer::setPeriod(std::int64_t v) {
    const int period = clampTo(v, 0, 0x7FFFFFFF);
    if (period == period_)
        return;
    period_ = period;
    model().timerService().setPeriod(id_, period_);
    changed(Prop::Period);
}

// ---- tray icon -------------------------------------------------------------

TrayIcon::TrayIcon(Model& model) : Control(model, Kind::TrayIcon, "托盘图标1") {}

// The texts are static, so the returned reference outlives the call.
const Text& TrayIcon::tip() const {
    static const Text kDouble = "Vemko闹钟\r\n双击 显示/隐藏";
    static const Text kSingle = "Vemko闹钟\r\n单击 显示/隐藏";
    return click_ == TrayClick::Single ? kSingle : kDouble;
}

// Only a change of click kind notifies, and it notifies as Tip, the property it alters.
void TrayIcon::setClick(TrayClick click) {
    if (click == click_)
        return;
    click_ = click;
    changed(Prop::Tip);
}

void TrayIcon::userDoubleClick() {
    run(onDoubleClicked);
}

void TrayIcon::userRightRelease() {
    run(onRightReleased);
}

// ---- menu item -------------------------------------------------------------

MenuItem::MenuItem(Model& model, Text caption, int level, bool hidden)
    : Control(model, Kind::MenuItem, std::move(caption)), level_(level), hidden_(hidden) {}

void MenuItem::setChecked(bool v) {
    checked_ = v;
    changed(Prop::Checked);
}

void MenuItem::setDisabled(bool v) {
    disabled_ = v;
    changed(Prop::Disabled);
}

// Hiding notifies as Visible; get() reports a menu item's Visible as the inverse of hidden.
void MenuItem::setHidden(bool v) {
    hidden_ = v;
    changed(Prop::Visible);
}

// Separators are the items whose caption is "-", and they never post.
void MenuItem::userSelect() {
    if (hidden_ || disabled_ || separator())
        return;
    if (onSelected)
        model().post(onSelected);
}

// ---- frame -----------------------------------------------------------------

Frame::Frame(Model& model, std::string name, Rect place)
    : Control(model, Kind::Frame, std::move(name), place) {}

// ---- the model -------------------------------------------------------------

Model::Model(TimerService& timers)
    : 窗口(*this), 组合框1(*this, "组合框1", {1, 1, 46, 20}, {"倒计", "指定", "整点"}),
      标签设定(*this, "标签设定", {52, 1, 128, 20}, "     时    分    秒", true, false),
      标签2(*this, "标签2", {52, 1, 128, 20}, "", false, true),
      时1(*this, "时1", {62, 2, 20, 18}, "0"), 分1(*this, "分1", {98, 2, 20, 18}, "30"),
      秒1(*this, "秒1", {134, 2, 20, 18}, "0"),
      组合框声音(*this, "组合框声音", {184, 1, 59, 20},
                 {"Vemko叫", "布谷鸟", "风铃响", "------", "关机", "休眠", "关屏"}),
      外形框1(*this, "外形框1", {249, 1, 34, 20}),
      超级按钮开始(*this, "超级按钮开始", {250, 2, 32, 18}, "开始", "启动计时"),
      超级按钮最小化(*this, "超级按钮最小化", {291, 2, 20, 20}, "-", "隐藏到托盘"),
      超级按钮1(*this, "超级按钮1", {309, 2, 20, 20}, "×", "关闭软件"),
      标签闹铃时长(*this, "标签闹铃时长", {280, 48, 24, 24}, kSetting闹铃时长.fallback, true,
                   false),
      时钟倒计(*this, "时钟倒计", TimerId::倒计), 时钟指定(*this, "时钟指定", TimerId::指定),
      时钟整点(*this, "时钟整点", TimerId::整点), 时钟闪烁(*this, "时钟闪烁", TimerId::闪烁),
      时钟监视变量(*this, "时钟监视变量", TimerId::监视变量),
      时钟稍后(*this, "时钟稍后", TimerId::稍后), 托盘图标1(*this), 右键(*this, "右键", 0, true),
      显示界面(*this, "显示界面", 1), 软件设置(*this, "软件设置", 1),
      随系统启动(*this, "随系统启动", 2), 气泡提醒(*this, "气泡提醒", 2), 分隔线1(*this, "-", 2),
      无操作时长鸣(*this, "无操作时长鸣", 2), 铃声渐强(*this, "铃声渐强", 2),
      设置闹铃时长(*this, "设置闹铃时长", 2), 分隔线2(*this, "-", 1), 停止(*this, "停止", 1),
      稍后再响(*this, "稍后再响", 1, true), 分隔线3(*this, "-", 1), 关于(*this, "关于", 1),
      退出软件(*this, "退出软件", 1),
      timerService_(timers), timers_{&时钟倒计, &时钟指定,     &时钟整点,
                                     &时钟闪烁, &时钟监视变量, &时钟稍后} {
    // The order of adding is the order controls() gives: the window and its visible controls, then
    // the timers, then the tray icon, then the menu items.
    for (Control* c : std::initializer_list<Control*>{
             &窗口, &组合框1, &标签设定, &标签2, &时1, &分1, &秒1, &组合框声音, &外形框1,
             &超级按钮开始, &超级按钮最小化, &超级按钮1, &标签闹铃时长})
        add(*c);
    // timer(id) indexes timers_ by the id's number, so the order of the timers_ initializer has to
    // follow TimerId's values.
    for (Timer* t : timers_)
        add(*t);
    add(托盘图标1);
    for (MenuItem* m :
         {&右键, &显示界面, &软件设置, &随系统启动, &气泡提醒, &分隔线1, &无操作时长鸣, &铃声渐强,
          &设置闹铃时长, &分隔线2, &停止, &稍后再响, &分隔线3, &关于, &退出软件}) {
        add(*m);
        // The menu items also go into menu_ in this order, which is the popup's order; level gives
        // the nesting.
        menu_.push_back(m);
    }
}

void Model::add(Control& control) {
    controls_.push_back(&control);
}

// "-" gives null because the three separators share that caption; for any other name, the first
// control registered under it wins, and menu items match by caption.
Control* Model::find(std::string_view name) const {
    if (name == "-")
        return nullptr;
    for (Control* c : controls_)
        if (c->name() == name)
            return c;
    return nullptr;
}

// A linear search of kPropNames; a Prop missing from the table gives an empty view.
std::string_view propName(Prop prop) {
    for (const PropName& p : kPropNames)
        if (p.prop == prop)
            return p.name;
    return {};
}

std::optional<Prop> propNamed(std::string_view name) {
    for (const PropName& p : kPropNames)
        if (p.name == name)
            return p.prop;
    return std::nullopt;
}

// An unknown property name gives false and leaves out untouched.
bool Model::get(const Control& c, std::string_view prop, Value& out) const {
    const std::optional<Prop> p = propNamed(prop);
    return p && get(c, *p, out);
}

// Each lambda sets out and returns true, so a false return always leaves out unchanged. Colours
// come back as numbers, and a Frame has no properties at all.
bool Model::get(const Control& c, Prop prop, Value& out) const {
    auto number = [&](std::int64_t v) {
        out = v;
        return true;
    };
    auto flag = [&](bool v) {
        out = v;
        return true;
    };
    auto text = [&](const Text& v) {
        out = v;
        return true;
    };
    switch (c.kind()) {
    case Kind::Window: {
        const auto& w = static_cast<const Window&>(c);
        if (prop == Prop::Left)
            return number(w.left());
        if (prop == Prop::Top)
            return number(w.top());
        if (prop == Prop::Width)
            return number(w.width());
        if (prop == Prop::Height)
            return number(w.height());
        if (prop == Prop::Visible)
            return flag(w.visible());
        if (prop == Prop::Title)
            return text(w.title());
        return false;
    }
    case Kind::EditBox: {
        const auto& e = static_cast<const EditBox&>(c);
        if (prop == Prop::Text)
            return text(e.text());
        if (prop == Prop::Visible)
            return flag(e.visible());
        if (prop == Prop::Colour)
            return number(e.colour());
        return false;
    }
    case Kind::Label: {
        const auto& l = static_cast<const Label&>(c);
        if (prop == Prop::Caption)
            return text(l.caption());
        if (prop == Prop::Visible)
            return flag(l.visible());
        if (prop == Prop::Colour)
            return number(l.colour());
        return false;
    }
    case Kind::ComboBox: {
        const auto& b = static_cast<const ComboBox&>(c);
        if (prop == Prop::Selection)
            return number(b.selection());
        if (prop == Prop::Text)
            return text(b.text());
        if (prop == Prop::Disabled)
            return flag(b.disabled());
        return false;
    }
    case Kind::Button: {
        const auto& b = static_cast<const Button&>(c);
        if (prop == Prop::Caption)
            return text(b.caption());
        if (prop == Prop::Tip)
            return text(b.tip());
        return false;
    }
    case Kind::Timer:
        if (prop == Prop::Period)
            return number(static_cast<const Timer&>(c).period());
        return false;
    case Kind::TrayIcon:
        if (prop == Prop::Tip)
            return text(static_cast<const TrayIcon&>(c).tip());
        return false;
    case Kind::MenuItem: {
        const auto& m = static_cast<const MenuItem&>(c);
        if (prop == Prop::Checked)
            return flag(m.checked());
        if (prop == Prop::Disabled)
            return flag(m.disabled());
        if (prop == Prop::Visible)
            return flag(!m.hidden());
        return false;
    }
    case Kind::Frame:
        return false;
    }
    return false;
}

// Ticks after destruction, or for a timer whose period is 0, are dropped, so a pending tick of a
// timer that a handler just stopped does not run.
void Model::tick(TimerId id) {
    if (destroyed_)
        return;
    Timer& t = timer(id);
    if (t.period() > 0)
        run(t.onTick);
}

// Posts after destruction are dropped; the observer is told so the event loop comes back to run
// the queue.
void Model::post(Handler event) {
    if (destroyed_)
        return;
    queue_.push_back(std::move(event));
    if (observer_)
        observer_->eventQueued();
}

// Handlers that post more events are run too, until the queue is empty; the loop stops at once if
// a handler destroyed the model.
bool Model::runQueued() {
    bool any = false;
    while (!queue_.empty() && !destroyed_) {
        Handler h = std::move(queue_.front());
        queue_.pop_front();
        any = true;
        run(h);
    }
    return any;
}

// Only sets the flag; the observer is nudged so the front end settles soon and carries it out.
void Model::requestDestroy() {
    if (destroyed_)
        return;
    destroyRequested_ = true;
    if (observer_)
        observer_->eventQueued();
}

// onDestroyed runs while the model still counts as live. Setting destroyed_ before stopping the
// timers makes any later tick or post a no-op, and a second call returns false.
bool Model::destroyIfRequested() {
    if (!destroyRequested_ || destroyed_)
        return false;
    run(窗口.onDestroyed);
    destroyed_ = true;
    queue_.clear();
    for (Timer* t : timers_)
        t->setPeriod(0);
    if (observer_)
        observer_->destroyed();
    return true;
}

// While modalDepth is above 0 the destruction waits, because the handler that opened the loop has
// not returned.
void Model::settle() {
    if (destroyed_)
        return;
    runQueued();
    if (modalDepth_ == 0)
        destroyIfRequested();
}

// Only an explicit No keeps the window; a missing handler, or any other answer, closes it.
bool Model::closeRequest() {
    if (destroyed_)
        return true;
    const BoxAnswer answer = 窗口.onCanBeClosed ? 窗口.onCanBeClosed() : BoxAnswer::None;
    if (answer == BoxAnswer::No)
        return false;
    requestDestroy();
    return true;
}

// Anything but No lets the session end.
bool Model::queryEndSession() {
    if (destroyed_)
        return true;
    // The handler may ask for the destruction (it does so while idle): that
    // waits for the session's real end.
    const bool requested = destroyRequested_;
    // Saving and restoring destroyRequested_ around the handler undoes any request it made, so
    // nothing ends before endSession.
    const BoxAnswer answer = 窗口.onCanBeClosed ? 窗口.onCanBeClosed() : BoxAnswer::None;
    destroyRequested_ = requested;
    return answer != BoxAnswer::No;
}

void Model::endSession() {
    requestDestroy();
}

// Destroys regardless of modal depth: the queue runs first, then destroyIfRequested, which ignores
// open loops.
void Model::endSessionNow() {
    requestDestroy();
    runQueued();
    destroyIfRequested();
}

// The hook runs first, and the writes it makes notify the observer before this one does, so a view
// hears the dependent change before the write that caused it.
void Model::notify(Control& control, Prop prop) {
    written(control, prop);
    if (observer_)
        observer_->propertyChanged(control, prop);
}

} // namespace vmkt
