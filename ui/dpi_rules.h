#pragma once
// How the wizard's pictures follow the screen's dots per inch: which of the
// scales the program carries its pictures at suits a dpi, and lengths given
// for 96 dpi at another.

#include <array>

namespace ui {

// The screen's dots per inch at 100 %.
constexpr unsigned kBaseDpi = 96;

// The scales, in percent of 96 dpi, the banner, the icon and the flags are
// drawn at (tools/make_images.py).
constexpr std::array<int, 3> kImageScales = {100, 150, 200};

// The carried scale nearest to dpi. Halfway between two, the larger: a
// picture made smaller keeps its lines, one made larger blurs them. Below
// 100 % the 100 % pictures, above 200 % the 200 % ones; a dpi of 0 (not
// known) counts as 96.
int ImageScaleFor(unsigned dpi) noexcept;

// A length in pixels at 96 dpi, at dpi, rounded half up (a dpi of 0 counts
// as 96).
int ScaleToDpi(int length, unsigned dpi) noexcept;

// A length of the 100 % picture at scale percent, rounded half up as the
// pictures are drawn.
int ScaleToPercent(int length, int scale) noexcept;

}  // namespace ui
