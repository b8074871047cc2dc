// What assistive technology (a screen reader) is told about the strip's
// controls: each control's name and description, one rule for every front end
// that shows its controls to it.
#pragma once

#include "app/model.h"

#include <string>

namespace vmkt {

// A button by its caption, or by its tip where the caption is a lone symbol
// ("-", "×"); a time field by its unit word; a combo box by its current text;
// a label by its caption. Empty for what has no name of its own.
std::string accessibleName(const Model& model, const Control& control);
// A button's tip, where the name is not already the tip.
std::string accessibleDescription(const Model& model, const Control& control);

} // namespace vmkt
