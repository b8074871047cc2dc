#include "ui/look.h"

namespace vmkt {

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

std::vector<int> fieldEdgesOver(const Model& model, const Label& label) {
    const Rect l = label.place();
    std::vector<int> edges;
    for (const EditBox* box : {&model.时1, &model.分1, &model.秒1}) {
        const Rect f = box->place();
        if (box->visible() && f.x >= l.x && f.x + f.w <= l.x + l.w)
            edges.push_back(f.x + f.w - (l.x + 1));
    }
    return edges;
}

std::vector<const Control*> stackingOrder(const Model& model) {
    return {&model.标签2, &model.标签设定,  &model.时1,           &model.分1,
            &model.秒1,   &model.超级按钮1, &model.超级按钮最小化};
}

} // namespace vmkt
