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

std::vector<const Control*> stackingOrder(const Model& model) {
    return {&model.标签2, &model.标签设定,  &model.时1,           &model.分1,
            &model.秒1,   &model.超级按钮1, &model.超级按钮最小化};
}

} // namespace vmkt
