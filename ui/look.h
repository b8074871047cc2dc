// The look of the strip that both programs draw: the colours of the buttons'
// captions in each state, their fonts, the extra height of list items, the
// order of overlapping controls and the texts of the input box. A front end
// reads these and maps them onto its toolkit; it keeps no look of its own.
#pragma once

#include "app/model.h"

#include <vector>

namespace vmkt {

// Colours as the model holds them: COLORREF 0x00BBGGRR.
inline constexpr Colour rgb(int r, int g, int b) {
    return static_cast<Colour>(r) | static_cast<Colour>(g) << 8 | static_cast<Colour>(b) << 16;
}
inline constexpr int redOf(Colour c) {
    return static_cast<int>(c & 0xFF);
}
inline constexpr int greenOf(Colour c) {
    return static_cast<int>(c >> 8 & 0xFF);
}
inline constexpr int blueOf(Colour c) {
    return static_cast<int>(c >> 16 & 0xFF);
}

inline constexpr Colour kOrange = rgb(255, 128, 0);
inline constexpr Colour kLightYellow = rgb(255, 255, 128);
// The one-pixel frame drawn around the start button.
inline constexpr Colour kFrameGrey = rgb(128, 128, 128);

// A flat button: no edge, no focus rectangle; only the caption's colour
// shows the state.
struct ButtonLook {
    Colour normal = kBlack;
    Colour hot = kBlack;   // the pointer is over it, or it is pressed
    Colour focus = kBlack; // it has the keyboard focus
    // A bold font of this many pixels; 0 keeps the strip's own font.
    int boldPixels = 0;
};
ButtonLook buttonLook(const Model& model, const Button& button);

// How many pixels taller than the toolkit's own an item of the combo box's
// open list is.
int listItemExtra(const Model& model, const ComboBox& box);

// The controls that overlap, from the bottom to the top: the status label
// under the unit words under the fields, the close button under the hide
// button.
std::vector<const Control*> stackingOrder(const Model& model);

// The one-line input box.
inline constexpr const char* kInputBoxTitle = "请输入："; // when the caller gives none
inline constexpr const char* kInputBoxConfirm = "确认输入(&O)";
inline constexpr const char* kInputBoxCancel = "取消(&C)";

} // namespace vmkt
