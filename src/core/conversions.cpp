/*
 * Converts text to numbers strictly and adds or subtracts with an overflow check. parseInt does
 * the work for StrToInt, which throws on bad text, and StrToIntDef, which returns the fallback
 * instead. HexTextToInt and StrToFloat do their own parsing but report bad text with the same
 * exception type, so no caller gets a half-read number.
 */
#include "core/conversions.h"

#include "core/errors.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void notAnInteger(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// Returns -1 both for a character that is no digit and for one too large for the base, such as "A"
// in base 10.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= u'0' && u <= u'9')
        v = u - u'0';
    else if (u >= u'a' && u <= u'f')
        v = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        v = u - u'A' + 10;
    return v < base ? v : -1;
}

// Takes leading spaces, a sign, then "$" or "0x" for hexadecimal. Trailing characters, even
// spaces, make it fail, and out is then left untouched.
bool parseInt(const QString &text, std::int32_t &out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return false;
    // Hexadecimal texts may fill all 32 bits ("$FFFFFFFF" is -1); decimal ones
    // must stay inside the signed range.
    std::int64_t value = 0;
    // The negative limit is one higher so that "-2147483648" is accepted while "2147483648" is
    // not.
    const std::int64_t limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
    for (; i < n; ++i) {
        const int d = digitValue(text.at(i), base);
        if (d < 0)
            return false;
        value = value * base + d;
        // Checked after each digit, so the 64-bit value can never overflow however long the text
        // is.
        if (value > limit)
            return false;
    }
    if (base == 16)
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    out = static_cast<std::int32_t>(negative ? -value : value);
    return true;
}

} // namespace

std::int32_t StrToInt(const QString &text)
{
    std::int32_t v = 0;
    if (!parseInt(text, v))
        notAnInteger(text);
    return v;
}

std::int32_t StrToIntDef(const QString &text, std::int32_t fallback)
{
    std::int32_t v = 0;
    return parseInt(text, v) ? v : fallback;
}

std::int32_t HexTextToInt(const QString &text)
{
    // Eight digits fill exactly 32 bits, so the loop cannot overflow. No sign, prefix or space is
    // accepted; "FFFFFFFF" gives -1.
    if (text.isEmpty() || text.size() > 8)
        notAnInteger(text);
    std::uint32_t value = 0;
    for (QChar c : text) {
        const int d = digitValue(c, 16);
        if (d < 0)
            notAnInteger(text);
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(value);
}

double StrToFloat(const QString &text)
{
    // The number is read with the system's decimal separator and rebuilt with a point for the C
    // locale: with a comma as separator, "1,5" becomes "1.5" and "1.5" is refused.
    const QChar separator = QLocale::system().decimalPoint().at(0);
    const QString trimmed = text.trimmed();
    // Accept digits, one separator, optional sign and exponent; nothing else.
    bool ok = !trimmed.isEmpty();
    QString normal;
    normal.reserve(trimmed.size());
    bool seenSeparator = false;
    bool seenDigit = false;
    for (qsizetype i = 0; ok && i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            seenDigit = true;
            normal += c;
        } else if (c == separator && !seenSeparator) {
            seenSeparator = true;
            normal += u'.';
        } else if ((c == u'-' || c == u'+') && i == 0) {
            normal += c;
        } else if ((c == u'e' || c == u'E') && seenDigit) {
            normal += trimmed.mid(i).replace(separator, u'#'); // exponent: no separator allowed
            break;
        } else {
            ok = false;
        }
    }
    double value = 0;
    if (ok && seenDigit) {
        bool parsed = false;
        value = QLocale::c().toDouble(normal, &parsed);
        ok = parsed && std::isfinite(value);
    } else {
        ok = false;
    }
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// The built-in reports overflow instead of leaving it undefined: 2147483647 + 1 throws.
std::int32_t checkedAdd(std::int32_t a, std::int32_t b)
{
    std::int32_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        throw EIntOverflow();
    return r;
}

std::int32_t checkedSub(std::int32_t a, std::int32_t b)
{
    std::int32_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        throw EIntOverflow();
    return r;
}
