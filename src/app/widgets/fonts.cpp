#include "app/widgets/fonts.h"

#include <QFontDatabase>

namespace Fonts {

namespace {

// Without any face of the list (fonts-dejavu-extra missing) fontconfig gives
// a face of regular width, DejaVu Sans on Debian, which runs about a tenth
// wider than the condensed one and cuts the long captions: it is narrowed by
// that much.
constexpr int kStandInStretch = 90;

bool hasAnyOf(const QStringList &faces)
{
    for (const QString &face : faces)
        if (QFontDatabase::hasFamily(face))
            return true;
    return false;
}

QFont make(const QStringList &faces, int pixelHeight, bool bold)
{
    QFont font;
    font.setFamilies(faces);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    if (!hasAnyOf(faces))
        font.setStretch(kStandInStretch);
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
