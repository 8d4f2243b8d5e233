#include "app/captioninks.h"

#include "app/inkcontrast.h"

#include <QLabel>

namespace CaptionInks {

namespace {

constexpr char kNamedInk[] = "namedInk";

void apply(QLabel *label, const QColor &named)
{
    // Against what the caption stands on: the window's background, which
    // its panels share (read from the window, which has the new palette
    // before its panels do).
    const QPalette around = label->window()->palette();
    const QColor ink = InkContrast::readable(named, around.color(QPalette::Window), around.color(QPalette::WindowText));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ink);
    label->setPalette(p);
}

} // namespace

void setNamed(QLabel *label, const QColor &named)
{
    label->setProperty(kNamedInk, named);
    apply(label, named);
}

QColor named(const QLabel *label) { return label->property(kNamedInk).value<QColor>(); }

void refresh(QWidget *window)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        const QColor ink = named(label);
        if (ink.isValid())
            apply(label, ink);
    }
}

} // namespace CaptionInks
