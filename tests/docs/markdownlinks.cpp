/*
 * Reads Markdown line by line with regular expressions, once for links and once for heading
 * anchors. Both passes split the text at newlines and flip a flag at each fence line, so fenced
 * code yields neither. They share no state between calls, and a link or heading has to fit on one
 * line to be found.
 */
#include "markdownlinks.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

bool isFence(const QString &line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QStringLiteral("```")) || trimmed.startsWith(QStringLiteral("~~~"));
}

QString withoutCodeSpans(QString line)
{
    // An emptied pair of backticks stays behind: "`[c](d.md)` [e](f.md)" becomes "`` [e](f.md)",
    // which leaves one link.
    static const QRegularExpression codeSpan(QStringLiteral("`[^`]*`"));
    return line.replace(codeSpan, QStringLiteral("``"));
}

QString anchorOf(const QString &heading)
{
    QString anchor;
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            anchor += c;
        else if (c == u' ')
            anchor += u'-';
    }
    return anchor;
}

} // namespace

QList<MarkdownLink> markdownLinks(const QString &text)
{
    // Group 1 is the "!" of a picture, 2 the text, 3 the target up to a blank or ")"; a quoted
    // title is matched but not kept.
    static const QRegularExpression link(QStringLiteral(R"((!?)\[([^\]]*)\]\(([^)\s]+)(?:\s+"[^"]*")?\))"));
    QList<MarkdownLink> links;
    bool inFence = false;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (isFence(lines[i])) {
            inFence = !inFence;
            continue;
        }
        if (inFence)
            continue;
        auto it = link.globalMatch(withoutCodeSpans(lines[i]));
        while (it.hasNext()) {
            const auto m = it.next();
            links.append({m.captured(3), !m.captured(1).isEmpty(), i + 1, m.captured(2)});
        }
    }
    return links;
}

QSet<QString> headingAnchors(const QString &text)
{
    QSet<QString> anchors;
    QHash<QString, int> seen;
    bool inFence = false;
    for (const QString &line : text.split(u'\n')) {
        if (isFence(line)) {
            inFence = !inFence;
            continue;
        }
        if (inFence || !line.startsWith(u'#'))
            continue;
        const QString heading = line.section(u' ', 1).trimmed();
        const QString plain = anchorOf(QString(heading).remove(u'`'));
        // The count before the increment picks the suffix: two headings "A" give "a", then "a-1".
        const int n = seen[plain]++;
        anchors.insert(n == 0 ? plain : plain + u'-' + QString::number(n));
    }
    return anchors;
}
