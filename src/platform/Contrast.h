#pragma once

// Legible colour pairs: the contrast ratio of two colours as the web's accessibility guidelines
// define it (1 to 21; text wants at least 4.5), and the text colour nearest a wanted tint that
// reaches a ratio against its background.

#include <QColor>

namespace platform {

inline constexpr double kTextContrast = 4.5;

// Relative luminance of an opaque colour (sRGB), 0 to 1.
double luminance(const QColor &color);
double contrastRatio(const QColor &a, const QColor &b);
// `over` (with its alpha) painted on the opaque `under`.
QColor composite(const QColor &over, const QColor &under);
// `tint` darkened (or, on a dark background, lightened) in steps, keeping its hue, until it
// reaches `minimum` against `background`.
QColor readableOn(const QColor &tint, const QColor &background, double minimum = kTextContrast);

} // namespace platform
