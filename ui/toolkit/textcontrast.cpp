/*
 * Turns each colour into its sRGB relative luminance and divides the lighter luminance by the
 * darker one, each plus 0.05; BetterReadable picks whichever candidate scores higher against the
 * background.
 */
#include "ui/toolkit/textcontrast.h"

#include <algorithm>
#include <cmath>

namespace _gui {

namespace {
double RelativeLuminance(const QColor& colour)
{
    // Each channel is linearised: values up to 0.04045 scale down linearly, larger ones follow the
    // 2.4 power curve, so 0.5 becomes about 0.214.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}
} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor BetterReadable(const QColor& first, const QColor& second, const QColor& background)
{
    return ContrastRatio(second, background) > ContrastRatio(first, background) ? second : first;
}

} // namespace _gui
