#include "settings/inifile.h"

#include "core/conversions.h"
#include "settings/einifileexception.h"

// SimpleIni as a header-only library, bytes only (no UTF conversion).
#ifndef SI_IMPLEMENTATION
#define SI_IMPLEMENTATION
#endif
#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#include <SimpleIni.h>

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A section header added after the file's last line while it is parsed:
// SimpleIni keeps a comment only together with the entry that follows it, so
// this catches the comment lines at the end of the file. The control
// characters keep it apart from any section a write may name.
constexpr char kEndMarker[] = "\x01"
                              "end of file\x01";

enum class Load { Missing, Loaded, Unusable };

struct Document {
    // ISO 8859-1 bytes, duplicate names kept as they are, no multi-line values.
    CSimpleIniA ini{false, true, false};
    std::string trailingComment;
    bool crlf = false;

    Document()
    {
        ini.SetSpaces(false);      // "Name=Value", as the platform writes it
        ini.SetQuotes(true);       // surrounding blanks survive in quotes
        ini.SetAllowKeyOnly(false);
    }
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A "[" line without "]": SimpleIni would take every later line into a section
// of a garbled name, so such lines are left out before it parses.
bool isBrokenHeader(const char *line, qsizetype length)
{
    qsizetype i = 0;
    while (i < length && isBlank(line[i]))
        ++i;
    return i < length && line[i] == '[' && !std::memchr(line + i, ']', size_t(length - i));
}

// One line end after each line; NUL bytes (which would end the text for
// SimpleIni and hide every later line) become blanks.
QByteArray normalise(const QByteArray &raw, bool &crlf)
{
    QByteArray out;
    out.reserve(raw.size() + qsizetype(sizeof kEndMarker) + 4);
    crlf = false;
    bool firstEnd = true;
    const char *data = raw.constData();
    const qsizetype n = raw.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        while (end < n && data[end] != '\n' && data[end] != '\r')
            ++end;
        // NULs become blanks first, so a broken header behind them is seen.
        const qsizetype start = out.size();
        out.append(data + i, end - i);
        std::replace(out.begin() + start, out.end(), '\0', ' ');
        if (isBrokenHeader(out.constData() + start, out.size() - start))
            out.truncate(start);
        else
            out += '\n';
        if (end < n) {
            const bool pair = data[end] == '\r' && end + 1 < n && data[end + 1] == '\n';
            if (firstEnd)
                crlf = pair;
            firstEnd = false;
            end += pair ? 2 : 1;
        }
        i = end;
    }
    out += '[';
    out += kEndMarker;
    out += "]\n";
    return out;
}

Load load(const QString &fileName, Document &doc)
{
    QFile file(fileName);
    if (!file.exists())
        return Load::Missing;
    // Directories, unreadable and oversized files are never parsed.
    if (!file.open(QIODevice::ReadOnly) || file.size() > IniFile::maxFileSize())
        return Load::Unusable;
    // In pieces: read(n) would set aside n bytes (16 MB) for every read.
    QByteArray raw;
    while (raw.size() <= IniFile::maxFileSize()) {
        const QByteArray piece = file.read(qMin<qint64>(64 * 1024, IniFile::maxFileSize() + 1 - raw.size()));
        if (piece.isEmpty())
            break;
        raw += piece;
    }
    if (raw.size() > IniFile::maxFileSize() || file.error() != QFileDevice::NoError)
        return Load::Unusable;

    const QByteArray text = normalise(raw, doc.crlf);
    if (doc.ini.LoadData(text.constData(), size_t(text.size())) < 0)
        return Load::Unusable;

    CSimpleIniA::TNamesDepend sections;
    doc.ini.GetAllSections(sections);
    for (const auto &section : sections) {
        if (std::strcmp(section.pItem, kEndMarker) == 0) {
            if (section.pComment)
                doc.trailingComment = section.pComment;
            break;
        }
    }
    doc.ini.Delete(kEndMarker, nullptr);
    return Load::Loaded;
}

bool serialise(const Document &doc, QByteArray &out)
{
    std::string text;
    // The signature (UTF-8 byte order mark) only goes back if the file had one.
    if (doc.ini.Save(text, true) < 0)
        return false;
    if (!doc.trailingComment.empty()) {
        if (!text.empty())
            text += SI_NEWLINE_A;
        text += doc.trailingComment;
        text += SI_NEWLINE_A;
    }
    out = QByteArray::fromStdString(text);
    // No value holds a line break, so every "\n" here ends a line.
    out.replace("\r\n", "\n");
    // SimpleIni puts two blank lines before each later section; one reads
    // better in an editor and is what other INI writers do.
    out.replace("\n\n\n[", "\n\n[");
    if (doc.crlf)
        out.replace("\n", "\r\n");
    return true;
}

// Text that reads back as itself: ISO 8859-1, no control characters but
// tabs inside, no blanks around it.
bool isPlainText(const QString &text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    if (text.isEmpty() || blank(text.front()) || blank(text.back()))
        return false;
    for (QChar c : text) {
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() > 0xFF)
            return false;
    }
    return true;
}

bool isStorableSection(const QString &section)
{
    return isPlainText(section) && !section.contains(u']');
}

bool isStorableName(const QString &name)
{
    return isPlainText(name) && !name.contains(u'=') && name.front() != u';' && name.front() != u'#'
        && name.front() != u'[';
}

bool isStorableValue(const QString &value)
{
    return !value.contains(u'\n') && !value.contains(u'\r') && !value.contains(QChar(0));
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

QString IniFile::readString(const QString &section, const QString &name, const QString &fallback) const
{
    if (!isStorableSection(section) || !isStorableName(name))
        return fallback;
    Document doc;
    if (load(m_fileName, doc) != Load::Loaded)
        return fallback;
    const char *value = doc.ini.GetValue(section.toLatin1().constData(), name.toLatin1().constData(), nullptr);
    return value ? QString::fromLatin1(value) : fallback;
}

std::int32_t IniFile::readInteger(const QString &section, const QString &name, std::int32_t fallback) const
{
    const QString text = readString(section, name, QString());
    if (text.size() > 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X'))
        return StrToIntDef(u'$' + text.mid(2), fallback);
    return StrToIntDef(text, fallback);
}

void IniFile::writeString(const QString &section, const QString &name, const QString &value)
{
    if (!isStorableSection(section) || !isStorableName(name) || !isStorableValue(value))
        raiseUnableToWrite();
    Document doc;
    // A file that exists but cannot be parsed is never replaced by one holding
    // only the new value.
    if (load(m_fileName, doc) == Load::Unusable)
        raiseUnableToWrite();
    // Replacing keeps the place (and comment) of the name's first line.
    if (doc.ini.SetValue(section.toLatin1().constData(), name.toLatin1().constData(),
                         value.toLatin1().constData(), nullptr, true)
        < 0)
        raiseUnableToWrite();
    QByteArray data;
    if (!serialise(doc, data))
        raiseUnableToWrite();

    QSaveFile out(m_fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        raiseUnableToWrite();
}

void IniFile::writeInteger(const QString &section, const QString &name, std::int32_t value)
{
    writeString(section, name, QString::number(value));
}

void IniFile::raiseUnableToWrite() const
{
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(m_fileName));
}
