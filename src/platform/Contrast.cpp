/*
 * Computes relative luminance and contrast ratio in sRGB, blends a translucent colour onto an
 * opaque one, and searches a colour's lightness for legible text. readableOn uses the other
 * functions to test each step.
 */
#include "Contrast.h"

#include <cmath>

namespace platform {

namespace {
double channel(double c)
{
    // Undoes sRGB gamma, so the weighted sum below works on linear light.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
} // namespace

double luminance(const QColor &color)
{
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1. The order of the
    // two arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composite(const QColor &over, const QColor &under)
{
    const QColor o = over.toRgb();
    const QColor u = under.toRgb();
    const double a = o.alphaF();
    // A 50% black over white gives 0.5 per channel. The result is opaque.
    return QColor::fromRgbF(float(o.redF() * a + u.redF() * (1 - a)),
                            float(o.greenF() * a + u.greenF() * (1 - a)),
                            float(o.blueF() * a + u.blueF() * (1 - a)));
}

QColor readableOn(const QColor &tint, const QColor &background, double minimum)
{
    QColor text = tint.toHsl();
    // Luminance assumes an opaque colour, so the tint's alpha is dropped.
    text.setAlpha(255);
    const bool darken = luminance(background) > 0.18;
    // Lightness moves 0.01 per step, and 100 steps span the whole range. Once it is clamped at 0
    // or 1, the colour returned can still fall short of `minimum`.
    for (int step = 0; step < 100 && contrastRatio(text, background) < minimum; ++step) {
        const float l = text.lightnessF();
        const float next = darken ? std::max(0.0f, l - 0.01f) : std::min(1.0f, l + 0.01f);
        text.setHslF(text.hslHueF(), text.hslSaturationF(), next);
    }
    return text.toRgb();
}

} // namespace platform
