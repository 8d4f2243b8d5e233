#include "loop/hextostring.h"

#include "core/conversions.h"

QString HexToString(const QString &Hexy)
{
    QString result;
    const qsizetype pairs = Hexy.size() / 2;
    result.reserve(pairs);
    for (qsizetype i = 0; i < pairs; ++i) {
        // Two digits fit in one byte, so the code is always 0 to FFh.
        const std::int32_t code = HexTextToInt(Hexy.mid(2 * i, 2));
        result += QChar(char16_t(code));
    }
    return result;
}
