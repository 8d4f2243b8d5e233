#include "app/widgets/fonts.h"

namespace Fonts {

namespace {

QFont make(const QStringList &faces, int pixelHeight, bool bold)
{
    QFont font;
    font.setFamilies(faces);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

} // namespace

QStringList msSansSerifFaces()
{
    // MS Sans Serif itself is a bitmap face; its scalable successor comes first.
    return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans Condensed")};
}

QStringList tahomaFaces() { return {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")}; }

QFont msSansSerif(int pixelHeight, bool bold) { return make(msSansSerifFaces(), pixelHeight, bold); }

QFont tahoma(int pixelHeight, bool bold) { return make(tahomaFaces(), pixelHeight, bold); }

QFont window() { return tahoma(11, false); }

} // namespace Fonts
