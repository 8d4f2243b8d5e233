#pragma once

#include <QList>
#include <QSet>
#include <QString>

// The links of a Markdown page as a reader's viewer resolves them: inline
// links and pictures, outside code blocks and code spans.
struct MarkdownLink {
    QString target; // as written, e.g. "docs/batch.md#exit-codes"
    bool picture = false;
    int line = 0;
    QString text; // the link's words, a picture's caption
};

QList<MarkdownLink> markdownLinks(const QString &text);

// The anchors a page's headings get on the usual hosting sites: lower case,
// punctuation dropped, blanks turned into hyphens, repeats numbered.
QSet<QString> headingAnchors(const QString &text);
