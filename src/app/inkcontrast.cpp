/*
 * Judges a text colour by its contrast with the background and replaces it only where that is too
 * low. Colours are compared by luminance, computed from linearised sRGB channels. A replacement is
 * the plain text colour, black or white for a grey, and for others the first lightness step that
 * reads.
 */
#include "app/inkcontrast.h"

#include <cmath>

namespace InkContrast {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable(const QColor &named, const QColor &background, const QColor &plainText)
{
    if (ratio(named, background) >= kReadable)
        return named;
    const QColor hsl = named.toHsl();
    if (hsl.hslSaturationF() <= 0.0) {
        // Black, grey, white: plain text.
        if (ratio(plainText, background) >= kReadable)
            return plainText;
        return ratio(Qt::white, background) > ratio(Qt::black, background) ? QColor(Qt::white) : QColor(Qt::black);
    }
    // The same hue and saturation, moved away from the background's
    // lightness until it reads.
    const bool lighter = luminance(background) < 0.18;
    // Of the steps to pure white or black, the first that reads stays closest to the named colour:
    // lightness 0.25 going lighter is 0.40 at step 20. At luminance 0.18 either end gives about
    // 4.6, just above kReadable.
    for (int step = 1; step <= 100; ++step) {
        const double l = lighter ? hsl.lightnessF() + (1.0 - hsl.lightnessF()) * step / 100.0
                                 : hsl.lightnessF() * (1.0 - step / 100.0);
        const QColor candidate = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(l)).toRgb();
        if (ratio(candidate, background) >= kReadable)
            return candidate;
    }
    return lighter ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace InkContrast
