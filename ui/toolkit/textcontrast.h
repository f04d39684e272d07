#pragma once
// How well text of one colour reads on another, for windows that pick a text
// colour to suit the style's background.

#include <QColor>

namespace _gui {

// The ratio of the two colours' relative luminances (sRGB, each plus 0.05):
// 1 for equal colours up to 21 for black on white. Body text wants 4.5 or more.
double ContrastRatio(const QColor& a, const QColor& b);
// Of the two colours, the one that reads better on the background; the
// first when both read equally well.
QColor BetterReadable(const QColor& first, const QColor& second, const QColor& background);

} // namespace _gui
