#include "ui/look.h"

namespace vmkt {

namespace {

// a × b / c rounded to the nearest, halves away from zero (c > 0).
int scaled(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : -((-product + half) / c));
}

} // namespace

int PixelScale::toScreen(int logical) const {
    return scaled(logical, dpi, kLogicalDpi);
}

int PixelScale::toLogical(int screen) const {
    return scaled(screen, kLogicalDpi, dpi);
}

int PixelScale::spanToLogical(int screen) const {
    return static_cast<int>(static_cast<long long>(screen) * kLogicalDpi / dpi);
}

Rect PixelScale::toScreen(const Rect& r) const {
    const int x = toScreen(r.x), y = toScreen(r.y);
    return {x, y, toScreen(r.x + r.w) - x, toScreen(r.y + r.h) - y};
}

int PixelScale::lineWidth() const {
    return dpi / kLogicalDpi > 1 ? dpi / kLogicalDpi : 1;
}

ButtonLook buttonLook(const Model& model, const Button& button) {
    // The start button: an orange caption, black under the pointer, light
    // yellow with the focus. The two small buttons ("-" and "×"): black
    // captions in bold glyphs, orange under the pointer.
    if (&button == &model.超级按钮开始)
        return {kOrange, kBlack, kLightYellow, 0};
    const int pixels = &button == &model.超级按钮最小化 ? 19 : 17;
    return {kBlack, kOrange, kBlack, pixels};
}

int listItemExtra(const Model& model, const ComboBox& box) {
    return &box == &model.组合框1 ? 3 : 1;
}

std::vector<LabelRun> labelRuns(std::string_view caption) {
    // 0: a space, 1: an ASCII digit, 2: anything else; the bytes of a
    // multi-byte character are all "anything else", so no character is cut.
    const auto kind = [](char c) {
        return c == ' ' ? 0 : c >= '0' && c <= '9' ? 1 : 2;
    };
    std::vector<LabelRun> runs;
    for (std::size_t i = 0; i < caption.size();) {
        std::size_t j = i + 1;
        while (j < caption.size() && kind(caption[j]) == kind(caption[i]))
            ++j;
        LabelRun run{std::string(caption.substr(i, j - i)), 0};
        if (kind(caption[i]) == 0)
            run.spaces = static_cast<int>(j - i);
        runs.push_back(std::move(run));
        i = j;
    }
    return runs;
}

std::vector<int> fieldEdgesOver(const Model& model, const Label& label, PixelScale scale) {
    const Rect l = label.place();
    std::vector<int> edges;
    for (const EditBox* box : {&model.时1, &model.分1, &model.秒1}) {
        const Rect f = box->place();
        if (box->visible() && f.x >= l.x && f.x + f.w <= l.x + l.w)
            edges.push_back(scale.toScreen(f.x + f.w) - (scale.toScreen(l.x) + 1));
    }
    return edges;
}

std::vector<const Control*> stackingOrder(const Model& model) {
    return {&model.标签2, &model.标签设定,  &model.时1,           &model.分1,
            &model.秒1,   &model.超级按钮1, &model.超级按钮最小化};
}

} // namespace vmkt
