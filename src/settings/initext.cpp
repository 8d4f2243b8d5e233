/*
 * Splits an INI file into a list of classified lines, looks values up in that list, edits it in
 * place and joins it back into bytes. parse() cuts the lines and append() classifies them, linking
 * each to its header by the header's index in m_lines. value() and setValue() find an entry
 * through the same search. Because the links are indexes, an insertion in the middle has to
 * renumber those behind it.
 */
#include "settings/initext.h"

#include <algorithm>

namespace {

constexpr char kUtf8Signature[] = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Strips spaces and tabs only; QByteArray::trimmed() would also take other white space, such as
// form feeds.
QByteArray trimmedBlanks(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A value that would not read back as itself without quotes.
bool needsQuotes(const QString &value)
{
    if (value.isEmpty())
        return false;
    // entryValue() trims blanks before it looks for quotes, so a blank at either end survives only
    // inside them.
    if (isBlank(value.front()) || isBlank(value.back()))
        return true;
    // entryValue() takes off one outer pair, so "x" has to be stored as ""x"" to keep its own
    // quotes. A lone quote is too short to count as a pair.
    return value.size() >= 2 && value.front() == u'"' && value.back() == u'"';
}

} // namespace

std::optional<IniText> IniText::parse(const QByteArray &raw)
{
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF"))
        return std::nullopt;
    IniText text;
    qsizetype i = 0;
    if (raw.startsWith(kUtf8Signature)) {
        text.m_utf8 = true;
        i = 3;
    }
    const char *data = raw.constData();
    const qsizetype n = raw.size();
    while (i < n) {
        qsizetype end = i;
        while (end < n && data[end] != '\n' && data[end] != '\r')
            ++end;
        qsizetype next = end;
        // CR CR LF has to be tested first: in "a\r\r\nb" the CR LF test fails at the first CR, and
        // the last branch would end the line there, leaving the other CR LF as an extra blank
        // line.
        if (next < n && data[next] == '\r' && next + 2 < n && data[next + 1] == '\r' && data[next + 2] == '\n')
            next += 3;
        else if (next < n && data[next] == '\r' && next + 1 < n && data[next + 1] == '\n')
            next += 2;
        else if (next < n)
            next += 1;
        const QByteArray lineEnd(data + end, next - end);
        if (text.m_firstEnd.isEmpty())
            text.m_firstEnd = lineEnd;
        text.append(QByteArray(data + i, end - i), lineEnd);
        i = next;
    }
    return text;
}

void IniText::append(const QByteArray &raw, const QByteArray &end)
{
    // A NUL would end the text for most readers and hide every later line:
    // it reads as a blank, and the line is written back as it came.
    QByteArray text = raw;
    std::replace(text.begin(), text.end(), '\0', ' ');
    // raw is filled only when a NUL was replaced; an empty one tells bytes() to write text.
    Line line{text, Kind::Other, QString(), m_currentSection, text == raw ? QByteArray() : raw, end};
    const QByteArray trimmed = trimmedBlanks(text);
    if (trimmed.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (trimmed.startsWith(';') || trimmed.startsWith('#')) {
        line.kind = Kind::Comment;
    } else if (trimmed.startsWith('[')) {
        const qsizetype close = trimmed.indexOf(']');
        if (close < 0) {
            line.kind = Kind::BrokenHeader;
            m_currentSection = -1;
            line.section = -1;
        } else {
            line.kind = Kind::Header;
            line.key = decode(trimmedBlanks(trimmed.mid(1, close - 1)));
            // The index this line gets when it is appended below. A header links to itself, which
            // is what stops the scan in setValue() at the next section.
            m_currentSection = m_lines.size();
            line.section = m_currentSection;
        }
    } else if (const qsizetype equals = trimmed.indexOf('='); equals > 0) {
        line.kind = Kind::Entry;
        line.key = decode(trimmedBlanks(trimmed.left(equals)));
    }
    m_lines.append(line);
}

QString IniText::decode(const QByteArray &bytes) const
{
    return m_utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

QByteArray IniText::encode(const QString &text) const
{
    // Characters beyond ISO 8859-1 become "?" in a single-byte file.
    return m_utf8 ? text.toUtf8() : text.toLatin1();
}

QString IniText::entryValue(const Line &line) const
{
    QByteArray value = trimmedBlanks(line.text.mid(line.text.indexOf('=') + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.mid(1, value.size() - 2);
    return decode(value);
}

qsizetype IniText::firstHeader(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Header && sameName(m_lines[i].key, section))
            return i;
    }
    return -1;
}

qsizetype IniText::entryLine(const QString &section, const QString &name) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        // Compares the header's name, not its index, so entries in a later part of a repeated
        // section are found too. The check for -1 has to come before the link is used as an index.
        if (line.kind == Kind::Entry && line.section >= 0 && sameName(line.key, name) &&
            sameName(m_lines[line.section].key, section))
            return i;
    }
    return -1;
}

std::optional<QString> IniText::value(const QString &section, const QString &name) const
{
    const qsizetype at = entryLine(section, name);
    if (at < 0)
        return std::nullopt;
    return entryValue(m_lines[at]);
}

bool IniText::setValue(const QString &section, const QString &name, const QString &value)
{
    const QByteArray stored = needsQuotes(value) ? '"' + encode(value) + '"' : encode(value);
    if (const qsizetype at = entryLine(section, name); at >= 0) {
        Line &line = m_lines[at];
        // Compares with what the file can hold: in a single-byte file a euro sign is stored as
        // "?", and comparing it unconverted would report a change on every call.
        if (entryValue(line) == decode(encode(value)))
            return false;
        // The name keeps its spelling in the file, the line its end.
        line.text = trimmedBlanks(line.text.left(line.text.indexOf('='))) + '=' + stored;
        // bytes() prefers raw, so a leftover one would write the old line again.
        line.raw.clear();
        return true;
    }

    const QByteArray entry = encode(name) + '=' + stored;
    const qsizetype header = firstHeader(section);
    if (header < 0) {
        if (!m_lines.isEmpty() && m_lines.constLast().kind != Kind::Blank)
            m_lines.append(Line{QByteArray(), Kind::Blank, QString(), m_lines.constLast().section, {},
                                endAfter(m_lines.size() - 1)});
        // Read after the separating blank line went in, because it becomes the new header's index:
        // with a last entry at 1, the blank is 2, the header 3, and the new entry links to 3.
        const qsizetype added = m_lines.size();
        const QByteArray end = endAfter(added - 1);
        m_lines.append(Line{'[' + encode(section) + ']', Kind::Header, section, added, {}, end});
        m_lines.append(Line{entry, Kind::Entry, name, added, {}, end});
        return true;
    }
    // After the last entry or note of the section's first part, so that blank
    // lines and comments ahead of the next header stay with that header.
    qsizetype after = header;
    for (qsizetype i = header + 1; i < m_lines.size() && m_lines[i].section == header; ++i) {
        if (m_lines[i].kind == Kind::Entry || m_lines[i].kind == Kind::Other)
            after = i;
    }
    m_lines.insert(after + 1, Line{entry, Kind::Entry, name, header, {}, endAfter(after)});
    // Later lines moved down by one. If after is 1, the new line is 2 and a header at 4 is now at
    // 5, so links of 4 become 5; links up to after, and -1, still hold.
    for (qsizetype i = after + 2; i < m_lines.size(); ++i) {
        if (m_lines[i].section > after)
            ++m_lines[i].section;
    }
    return true;
}

QByteArray IniText::endAfter(qsizetype line)
{
    const QByteArray fileEnd = m_firstEnd.isEmpty() ? QByteArrayLiteral("\n") : m_firstEnd;
    if (line < 0)
        return fileEnd;
    // The last line of a file without a final line end gets one now that a
    // line follows it.
    Line &above = m_lines[line];
    if (above.end.isEmpty())
        above.end = fileEnd;
    return above.end;
}

QByteArray IniText::bytes() const
{
    QByteArray out;
    // parse() skipped the signature, so no line contains it.
    if (m_utf8)
        out += kUtf8Signature;
    for (const Line &line : m_lines)
        out += (line.raw.isEmpty() ? line.text : line.raw) + line.end;
    return out;
}
