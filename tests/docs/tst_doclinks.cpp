// The README and the pages under docs/ are read on a hosting site, in the
// installed package and in an editor: every relative link must reach a file
// (and a heading, where it names one), and every picture must be one that
// scripts/screenshots renders, so renewing them all stays one command.

#include "markdownlinks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString sourceDir = QStringLiteral(VODRIK_SOURCE_DIR);

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList documentationPages()
{
    QStringList pages{sourceDir + QStringLiteral("/README.md"), sourceDir + QStringLiteral("/CONTRIBUTING.md")};
    const QDir docs(sourceDir + QStringLiteral("/docs"));
    for (const QString &name : docs.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        pages.append(docs.filePath(name));
    return pages;
}

bool isExternal(const QString &target)
{
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*:"));
    return scheme.match(target).hasMatch();
}

// The pictures the script writes, from its own list of them.
QSet<QString> renderedPictures()
{
    static const QRegularExpression list(QStringLiteral(R"(pictures=\(([^)]*)\))"));
    const auto m = list.match(readText(sourceDir + QStringLiteral("/scripts/screenshots")));
    QSet<QString> names;
    for (const QString &name : m.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        names.insert(name);
    return names;
}

// Files that point a reader at a page of the manual in their comments and
// messages: the scripts, the packaging, the build's own files.
QStringList pointingFiles()
{
    QStringList files{sourceDir + QStringLiteral("/CMakeLists.txt"), sourceDir + QStringLiteral("/sim/CMakeLists.txt")};
    for (const QString &dir : {QStringLiteral("scripts"), QStringLiteral("packaging"), QStringLiteral("cmake")}) {
        QDirIterator it(sourceDir + u'/' + dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
    }
    return files;
}

// A heading as the anchor the hosting sites give it.
QString anchorOf(const QString &heading) { return heading.trimmed().toLower().replace(u' ', u'-'); }

} // namespace

class TestDocLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linksAndAnchorsFound_data();
    void linksAndAnchorsFound();
    void checkerCatchesBrokenLinks_data();
    void checkerCatchesBrokenLinks();
    void picturesAreRendered();
    void pointersOutsideDocsFound();
};

void TestDocLinks::linksAndAnchorsFound_data()
{
    QTest::addColumn<QString>("page");
    for (const QString &page : documentationPages())
        QTest::newRow(qPrintable(QDir(sourceDir).relativeFilePath(page))) << page;
}

void TestDocLinks::linksAndAnchorsFound()
{
    QFETCH(QString, page);
    const QString text = readText(page);
    QVERIFY2(!text.isEmpty(), qPrintable(page));
    const QDir base = QFileInfo(page).dir();
    for (const MarkdownLink &link : markdownLinks(text)) {
        if (isExternal(link.target))
            continue;
        const QString where = QStringLiteral("line %1: %2").arg(link.line).arg(link.target);
        const QString path = link.target.section(u'#', 0, 0);
        const QString anchor = link.target.section(u'#', 1);
        const QString file = path.isEmpty() ? page : base.absoluteFilePath(path);
        QVERIFY2(QFileInfo::exists(file), qPrintable(where + QStringLiteral(": no such file")));
        if (!anchor.isEmpty() && file.endsWith(QStringLiteral(".md")))
            QVERIFY2(headingAnchors(readText(file)).contains(anchor),
                     qPrintable(where + QStringLiteral(": no such heading")));
    }
}

// The reader of links must see what a viewer sees, or the check above
// passes on pages it never read properly.
void TestDocLinks::checkerCatchesBrokenLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("anchors");
    QTest::newRow("link and picture") << QStringLiteral("See [a](docs/a.md#x-y) and ![p](docs/p.png \"t\").\n")
                                      << QStringList{QStringLiteral("docs/a.md#x-y"), QStringLiteral("docs/p.png")}
                                      << QStringList{};
    QTest::newRow("code is not a link") << QStringLiteral("```\n[a](b.md)\n```\n`[c](d.md)` [e](f.md)\n")
                                        << QStringList{QStringLiteral("f.md")} << QStringList{};
    QTest::newRow("headings") << QStringLiteral("# Which loop is bad?\n## `Vodrik2.INI`: keys\n## A\n## A\n")
                              << QStringList{}
                              << QStringList{QStringLiteral("which-loop-is-bad"), QStringLiteral("vodrik2ini-keys"),
                                             QStringLiteral("a"), QStringLiteral("a-1")};
}

void TestDocLinks::checkerCatchesBrokenLinks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, anchors);
    QStringList found;
    for (const MarkdownLink &link : markdownLinks(text))
        found.append(link.target);
    QCOMPARE(found, targets);
    const QSet<QString> headings = headingAnchors(text);
    QCOMPARE(headings, QSet<QString>(anchors.begin(), anchors.end()));
}

void TestDocLinks::picturesAreRendered()
{
    const QSet<QString> rendered = renderedPictures();
    QVERIFY2(!rendered.isEmpty(), "scripts/screenshots names no pictures=( ... )");
    for (const QString &page : documentationPages()) {
        for (const MarkdownLink &link : markdownLinks(readText(page))) {
            if (!link.picture || isExternal(link.target))
                continue;
            const QString name = QFileInfo(link.target).fileName();
            QVERIFY2(rendered.contains(name),
                     qPrintable(QStringLiteral("%1 line %2 shows %3, which scripts/screenshots does not render")
                                    .arg(QFileInfo(page).fileName())
                                    .arg(link.line)
                                    .arg(name)));
            // The caption the renderer wrote beside the picture, with the
            // figures of the run in it, is the picture's text wherever shown.
            const QString caption =
                readText(QFileInfo(page).dir().filePath(link.target + QStringLiteral(".txt"))).trimmed();
            QVERIFY2(!caption.isEmpty(),
                     qPrintable(QStringLiteral("%1 line %2 shows %3, but scripts/screenshots left no caption %3.txt "
                                               "beside it")
                                    .arg(QFileInfo(page).fileName())
                                    .arg(link.line)
                                    .arg(name)));
            QVERIFY2(link.text == caption,
                     qPrintable(QStringLiteral("%1 line %2 shows %3 as\n  %4\nbut the run that made it says\n  %5")
                                    .arg(QFileInfo(page).fileName())
                                    .arg(link.line)
                                    .arg(name, link.text, caption)));
        }
    }
}

// "docs/ports.md, Parallel port", "README.md (Install)" or
// "docs/batch.md#exit-codes" in a script or a packaging file: the page must
// exist and, where one is named, the heading too. Installed paths
// (/usr/share/doc/...) are not the checkout's and are left alone.
void TestDocLinks::pointersOutsideDocsFound()
{
    static const QRegularExpression pointer(QStringLiteral(
        R"((?<![\w/.-])([\w./-]+\.md)(?:#([a-z0-9-]+)|, ([A-Z][A-Za-z ]*[a-z])\b| \(([A-Z][A-Za-z ]*[a-z])\))?)"));
    int found = 0;
    for (const QString &file : pointingFiles()) {
        const QString text = readText(file);
        for (auto it = pointer.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const QString page = m.captured(1);
            if (page.startsWith(QStringLiteral("usr/")))
                continue;
            ++found;
            const QString where = QStringLiteral("%1 line %2: %3")
                                      .arg(QDir(sourceDir).relativeFilePath(file))
                                      .arg(text.left(m.capturedStart()).count(u'\n') + 1)
                                      .arg(m.captured(0));
            QString path = sourceDir + u'/' + page;
            if (!QFileInfo::exists(path))
                path = sourceDir + QStringLiteral("/docs/") + page;
            QVERIFY2(QFileInfo::exists(path), qPrintable(where + QStringLiteral(": no such page")));
            QString anchor = m.captured(2);
            for (int heading : {3, 4})
                if (anchor.isEmpty() && !m.captured(heading).isEmpty())
                    anchor = anchorOf(m.captured(heading));
            if (!anchor.isEmpty())
                QVERIFY2(headingAnchors(readText(path)).contains(anchor),
                         qPrintable(where + QStringLiteral(": no such heading")));
        }
    }
    QVERIFY2(found > 0, "no pointer to a page found outside docs/: the pattern no longer reads them");
}

QTEST_GUILESS_MAIN(TestDocLinks)
#include "tst_doclinks.moc"
