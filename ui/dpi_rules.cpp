/*
 * Maps a dpi to one of the carried picture scales and converts lengths drawn for 96 dpi to a dpi
 * or to a percent scale. Every product is formed in long long before dividing, and each rounding
 * adds half the divisor to the magnitude.
 */
#include "ui/dpi_rules.h"

namespace ui {

int ImageScaleFor(unsigned dpi) noexcept {
    if (dpi == 0) dpi = kBaseDpi;
    // Compared in units of 1/96 percent: |scale * 96 - dpi * 100|.
    const long long wanted = static_cast<long long>(dpi) * 100;
    int best = kImageScales.front();
    long long bestDistance = -1;
    for (int scale : kImageScales) {
        // For 120 dpi, wanted is 12000: 100 % gives 9600 and 150 % gives 14400, both 2400 away, so
        // the tie goes to 150.
        const long long offset = static_cast<long long>(scale) * kBaseDpi - wanted;
        const long long distance = offset < 0 ? -offset : offset;
        // Scales ascend: on a tie the later, larger one wins.
        if (bestDistance < 0 || distance <= bestDistance) {
            best = scale;
            bestDistance = distance;
        }
    }
    return best;
}

int ScaleToDpi(int length, unsigned dpi) noexcept {
    if (dpi == 0) dpi = kBaseDpi;
    const long long scaled = static_cast<long long>(length) * dpi;
    const long long half = kBaseDpi / 2;
    // 87 pixels at 120 dpi: 10440 plus 48, divided by 96, gives 109. A negative length is rounded
    // on its magnitude and negated.
    return static_cast<int>(scaled >= 0 ? (scaled + half) / kBaseDpi : -((-scaled + half) / kBaseDpi));
}

int ScaleToPercent(int length, int scale) noexcept {
    const long long scaled = static_cast<long long>(length) * scale;
    return static_cast<int>(scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100));
}

}  // namespace ui
