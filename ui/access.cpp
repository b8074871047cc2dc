/*
 * Tells a screen reader each control's name and description. A one-character button with a tip is
 * named by the tip and has no description; other buttons are named by caption and described by
 * tip. Edit boxes are named only as the model's three time fields, matched by address.
 */
#include "ui/access.h"

namespace vmkt {

namespace {

// Whether the text is one character (of any length in UTF-8).
bool oneCharacter(const std::string& text) {
    if (text.empty())
        return false;
    std::size_t i = 1;
    // Skips UTF-8 continuation bytes (10xxxxxx): "×" is two bytes, so i ends at 2, the size.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        ++i;
    return i == text.size();
}

bool namedByTip(const Button& button) {
    return oneCharacter(button.caption()) && !button.tip().empty();
}

} // namespace

std::string accessibleName(const Model& model, const Control& control) {
    switch (control.kind()) {
    case Kind::Button: {
        const auto& b = static_cast<const Button&>(control);
        return namedByTip(b) ? b.tip() : b.caption();
    }
    case Kind::EditBox:
        if (&control == &model.时1)
            return "时";
        if (&control == &model.分1)
            return "分";
        if (&control == &model.秒1)
            return "秒";
        return {};
    case Kind::ComboBox:
        return static_cast<const ComboBox&>(control).text();
    case Kind::Label:
        return static_cast<const Label&>(control).caption();
    default:
        return {};
    }
}

std::string accessibleDescription(const Model&, const Control& control) {
    if (control.kind() != Kind::Button)
        return {};
    const auto& b = static_cast<const Button&>(control);
    return namedByTip(b) ? std::string() : b.tip();
}

} // namespace vmkt
