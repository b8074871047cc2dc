// The look of the strip that both programs draw: the colours of the buttons'
// captions in each state, their fonts, the extra height of list items, the
// order of overlapping controls, the texts of the input box and how the
// strip's logical pixels map onto a denser screen. A front end reads these and
// maps them onto its toolkit; it keeps no look of its own.
#pragma once

#include "app/model.h"

#include <string>
#include <string_view>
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

// The model places and sizes the strip in logical pixels, 96 to the inch,
// whatever the screen. A front end on a screen of another density (dots per
// inch) that its toolkit does not scale for it draws them through a
// PixelScale.
inline constexpr int kLogicalDpi = 96;
struct PixelScale {
    int dpi = kLogicalDpi;

    // A logical length or coordinate in screen pixels, rounded to the
    // nearest, halves away from zero: 333 is 500 at 144 dots per inch.
    int toScreen(int logical) const;
    // A screen coordinate in logical pixels, rounded the same way. From a
    // screen at least as dense as the logical one, toLogical(toScreen(x)) is
    // x again.
    int toLogical(int screen) const;
    // A length of the screen in logical pixels, rounded down, so that what
    // the model places within it stays on the screen: 1024 is 682 at 144.
    int spanToLogical(int screen) const;
    // A logical rectangle in screen pixels: each edge scaled, so that
    // rectangles that touch go on touching.
    Rect toScreen(const Rect& logical) const;
    // The width of a line one logical pixel wide: whole screen pixels, so
    // that it stays sharp (1 up to 191 dots per inch, 2 from 192).
    int lineWidth() const;
};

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

// A label's caption as it is laid out: cut into runs of spaces, runs of
// digits and runs of other characters. A run of spaces is width alone, each
// space as wide as the font's own space but at least half an ideograph, as in
// the CJK system fonts the strip was laid out for (labelSpaceWidth). The other
// runs are measured and drawn by the toolkit, each on its own (digits and
// Chinese characters do not kern, and the numbers of the time left can then
// be laid out once).
struct LabelRun {
    std::string text; // the characters, UTF-8
    int spaces = 0;   // for a run of spaces: how many
};
std::vector<LabelRun> labelRuns(std::string_view caption);
// The width of one space in a label, from the font's own space and ideograph.
inline int labelSpaceWidth(int spaceWidth, int ideographWidth) {
    return spaceWidth > ideographWidth / 2 ? spaceWidth : ideographWidth / 2;
}

// A run of a label's caption placed for drawing.
struct PlacedRun {
    std::string text;
    int x = 0; // from the left edge inside the label's one-pixel border
};
// Lays out the label's caption in a font where `widthOf` measures a run of
// text and a space is `spaceWidth` wide, in the pixels of `scale` (widths and
// the result alike; the label's border is one pixel wide at any scale). Where
// the shown time fields lie over the label (标签设定), the runs of spaces stand
// for them: the word after the n-th run of spaces starts one pixel right of
// the n-th field, so that each unit word stands just right of its field
// whatever the font. A centred label is centred inside its border.
template <class Measure>
std::vector<PlacedRun> layOutLabel(const Model& model, const Label& label, std::string_view caption,
                                   Measure widthOf, int spaceWidth, PixelScale scale = {});
// The right edges of the shown time fields over the label, from the left
// edge inside its border, left to right, in the pixels of `scale`.
std::vector<int> fieldEdgesOver(const Model& model, const Label& label, PixelScale scale = {});

template <class Measure>
std::vector<PlacedRun> layOutLabel(const Model& model, const Label& label, std::string_view caption,
                                   Measure widthOf, int spaceWidth, PixelScale scale) {
    const std::vector<int> edges = fieldEdgesOver(model, label, scale);
    std::vector<PlacedRun> placed;
    int x = 0;
    std::size_t field = 0;
    bool afterSpaces = false;
    for (LabelRun& run : labelRuns(caption)) {
        if (run.spaces > 0) {
            x += run.spaces * spaceWidth;
            afterSpaces = true;
            continue;
        }
        if (afterSpaces && field < edges.size())
            x = edges[field++] + 1;
        afterSpaces = false;
        const int width = widthOf(run.text);
        placed.push_back({std::move(run.text), x});
        x += width;
    }
    if (x > 0 && label.centred()) {
        const int shift = (scale.toScreen(label.place()).w - 2 - x) / 2;
        for (PlacedRun& run : placed)
            run.x += shift;
    }
    return placed;
}

// The one-line input box.
inline constexpr const char* kInputBoxTitle = "请输入："; // when the caller gives none
inline constexpr const char* kInputBoxConfirm = "确认输入(&O)";
inline constexpr const char* kInputBoxCancel = "取消(&C)";

} // namespace vmkt
