// The folders under src/ are layers, each a library linked on the one below:
// a file includes only its own layer and the layers below it. A static
// library does not refuse an include that runs back up (every header is on
// the include path, and an unused symbol links anyway), so every include is
// read here against the order the build links in.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Lowest first, as the build links them.
QStringList layerOrder() { return QStringLiteral(VODRIK_LAYERS).split(u','); }

struct Include {
    QString file; // relative to the tree's root
    int line = 0;
    QString header;
};

// Every #include, in quotes or angle brackets, of every file under root.
QList<Include> includesUnder(const QString &root)
{
    static const QRegularExpression directive(QStringLiteral("^\\s*#\\s*include\\s*[\"<]([^\">]+)[\">]"));
    QList<Include> found;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        int line = 0;
        while (!f.atEnd()) {
            ++line;
            const auto m = directive.match(QString::fromLatin1(f.readLine()));
            if (m.hasMatch())
                found.append({QDir(root).relativeFilePath(path), line, m.captured(1)});
        }
    }
    return found;
}

// The layer a header belongs to: a path beside the including file stays in
// its layer; "layer/..." is that layer; anything else (Qt, the system, a
// generated header) is none.
QString layerOfHeader(const QString &root, const Include &include, const QStringList &layers)
{
    const QString beside = QFileInfo(QDir(root).filePath(include.file)).dir().filePath(include.header);
    if (QFileInfo::exists(beside)) {
        const QString relative = QDir(root).relativeFilePath(QDir::cleanPath(beside));
        return relative.startsWith(u"../"_qs) ? QString() : relative.section(u'/', 0, 0);
    }
    const QString first = include.header.section(u'/', 0, 0);
    return include.header.contains(u'/') && layers.contains(first) ? first : QString();
}

// "file:line includes header (layer above layer)" for each include that
// runs up the order, and for each file in a folder the order does not know.
QStringList upwardIncludes(const QString &root, const QStringList &layers)
{
    QStringList faults;
    for (const QString &folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!layers.contains(folder))
            faults.append(QStringLiteral("%1/ is no layer: give it its place in the order").arg(folder));
    for (const Include &include : includesUnder(root)) {
        const QString from = include.file.section(u'/', 0, 0);
        const QString to = layerOfHeader(root, include, layers);
        if (to.isEmpty() || !layers.contains(from))
            continue;
        if (layers.indexOf(to) > layers.indexOf(from))
            faults.append(QStringLiteral("%1:%2 includes %3 (%4 is above %5)")
                              .arg(include.file)
                              .arg(include.line)
                              .arg(include.header, to, from));
    }
    return faults;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}
} // namespace

class TestLayers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noIncludeRunsUpALayer();
    void simulatorIncludesNothingOfTheTool();
    void upwardIncludesAreFound_data();
    void upwardIncludesAreFound();
};

void TestLayers::noIncludeRunsUpALayer()
{
    const QString src = QStringLiteral(VODRIK_SOURCE_DIR "/src");
    QVERIFY(includesUnder(src).size() > 0);
    const QStringList faults = upwardIncludes(src, layerOrder());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// zqx-sim checks the tool from outside: it shares none of its code.
void TestLayers::simulatorIncludesNothingOfTheTool()
{
    const QStringList layers = layerOrder();
    QStringList faults;
    for (const Include &include : includesUnder(QStringLiteral(VODRIK_SOURCE_DIR "/sim")))
        if (include.header.contains(u'/') && layers.contains(include.header.section(u'/', 0, 0)))
            faults.append(
                QStringLiteral("sim/%1:%2 includes %3").arg(include.file).arg(include.line).arg(include.header));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

// The check itself, on small trees of its own.
void TestLayers::upwardIncludesAreFound_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("faulty");
    QTest::newRow("core includes the window") << u"core/a.cpp"_qs << QByteArray("#include \"app/b.h\"\n") << true;
    QTest::newRow("loop includes run") << u"loop/a.cpp"_qs << QByteArray("#include \"run/b.h\"\n") << true;
    QTest::newRow("settings includes run, spaced")
        << u"settings/a.h"_qs << QByteArray("#pragma once\n  #  include   \"run/b.h\"\n") << true;
    QTest::newRow("in angle brackets") << u"ports/a.h"_qs << QByteArray("#include <stats/b.h>\n") << true;
    QTest::newRow("run includes loop") << u"run/a.cpp"_qs << QByteArray("#include \"loop/b.h\"\n") << false;
    QTest::newRow("own layer") << u"run/a.cpp"_qs << QByteArray("#include \"run/b.h\"\n") << false;
    QTest::newRow("beside it") << u"app/widgets/a.cpp"_qs << QByteArray("#include \"b.h\"\n") << false;
    QTest::newRow("Qt") << u"core/a.cpp"_qs << QByteArray("#include <QtCore/QString>\n") << false;
    QTest::newRow("commented out") << u"core/a.cpp"_qs << QByteArray("// #include \"app/b.h\"\n") << false;
    QTest::newRow("a folder out of the order") << u"extras/a.cpp"_qs << QByteArray("#include \"core/b.h\"\n") << true;
}

void TestLayers::upwardIncludesAreFound()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QFETCH(bool, faulty);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString &layer : layerOrder())
        QVERIFY(QDir(root.path()).mkpath(layer));
    writeFile(root.filePath(file), text);
    writeFile(root.filePath(file.section(u'/', 0, -2) + u"/b.h"_qs), "#pragma once\n");
    const QStringList faults = upwardIncludes(root.path(), layerOrder());
    QVERIFY2(faults.isEmpty() != faulty, qPrintable(faults.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
