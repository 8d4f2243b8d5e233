#include "app/firstlinevalidator.h"

#include <algorithm>

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

qsizetype firstBreak(const QString &text)
{
    const auto found = std::find_if(text.cbegin(), text.cend(), isLineBreak);
    return found == text.cend() ? -1 : found - text.cbegin();
}

} // namespace

QValidator::State FirstLineValidator::validate(QString &input, int &pos) const
{
    const qsizetype cut = firstBreak(input);
    if (cut < 0)
        return Acceptable;
    // The text held no break before the change, so the first one lies in
    // what was just inserted, which ends at the cursor: drop the rest of the
    // insertion and keep what followed it.
    QString kept = input.left(cut) + input.mid(std::max<qsizetype>(cut, pos));
    // A break past the cursor (a text set whole, cursor at its start): the
    // first line only.
    if (const qsizetype next = firstBreak(kept); next >= 0)
        kept.truncate(next);
    input = kept;
    pos = int(std::min(cut, input.size()));
    return Acceptable;
}
