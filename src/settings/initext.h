#pragma once
// The lines of one INI file, read and edited the way the platform's profile
// functions do it: a write changes the one line it writes (or adds one) and
// keeps every other line as it stands, also lines it does not understand.
//
// Lines:
// - "[name]" (blanks around allowed, anything after "]" ignored) starts a
//   section; section names match without regard to case, and a section that
//   appears twice reads as one (the first line of a name counts).
// - "name=value" is an entry of the section above it; the name and the value
//   are trimmed of blanks, a value in double quotes reads without them.
// - ";" or "#" lines are comments; blank lines separate.
// - Anything else is kept and never read: a line without "=", "=value", and a
//   "[" line without "]". Such a broken header also ends the section above
//   it: the lines after it belong to no section until the next good header,
//   so nothing is read from them and nothing is added among them.
// - Lines before the first header belong to no section.
//
// Bytes: ISO 8859-1, or UTF-8 when the file starts with the UTF-8 signature
// (which is kept). Every line the editor did not change is written back byte
// for byte with its own line end, NUL bytes included (they read as blanks, so
// the lines after them stay readable). CRLF, LF, CR and CR CR LF (a CRLF file
// passed through a second CRLF conversion) each end one line. A changed line
// keeps its line end; an added line takes the end of the line above it, or
// the file's first line end (LF in a file without one). A file that starts
// with a UTF-16 byte order mark is not taken at all (parse gives nothing).

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class IniText {
public:
    // nullopt for text this class cannot carry (UTF-16).
    static std::optional<IniText> parse(const QByteArray &raw);

    std::optional<QString> value(const QString &section, const QString &name) const;
    // The name's first line in the section gets the value; without one, a line
    // is added after the section's last entry or note (a new section goes at
    // the end). False when the stored value already reads as this one: then
    // nothing changes.
    bool setValue(const QString &section, const QString &name, const QString &value);

    QByteArray bytes() const;

private:
    enum class Kind { Blank, Comment, Header, BrokenHeader, Entry, Other };
    struct Line {
        QByteArray text; // without its line end, NUL bytes read as blanks
        Kind kind = Kind::Other;
        QString key; // Header: the section name; Entry: the name
        qsizetype section; // index of the header line above it, -1 for none
        QByteArray raw; // as in the file, when it differs from text
        QByteArray end; // its line end as in the file; empty after the last line
    };

    IniText() = default;
    void append(const QByteArray &raw, const QByteArray &end);
    QByteArray endAfter(qsizetype line);
    QString decode(const QByteArray &bytes) const;
    QByteArray encode(const QString &text) const;
    QString entryValue(const Line &line) const;
    qsizetype entryLine(const QString &section, const QString &name) const;
    qsizetype firstHeader(const QString &section) const;

    QList<Line> m_lines;
    qsizetype m_currentSection = -1; // while parsing
    bool m_utf8 = false;
    QByteArray m_firstEnd; // the first line end of the file, empty for none
};
