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

// A layer is a library: its folder has the CMakeLists that builds it.
QStringList layersWithoutBuild(const QString &root, const QStringList &layers)
{
    QStringList faults;
    for (const QString &layer : layers)
        if (!QFileInfo(QDir(root).filePath(layer + u"/CMakeLists.txt"_qs)).isFile())
            faults.append(QStringLiteral("%1/ has no CMakeLists.txt").arg(layer));
    return faults;
}

// "file:line includes header" for each include of the simulator that could
// reach the tool's code: a path that climbs out ("..", also through the
// "sim/" root), one that names src/, or a layer's own spelling.
QStringList simulatorFaults(const QString &simRoot, const QStringList &layers)
{
    QStringList faults;
    if (!QFileInfo(simRoot).isDir())
        return {QStringLiteral("%1 is missing: the simulator's sources are not where they are read").arg(simRoot)};
    const QList<Include> includes = includesUnder(simRoot);
    if (includes.isEmpty())
        return {QStringLiteral("%1 holds no #include: nothing was read").arg(simRoot)};
    for (const Include &include : includes) {
        const QStringList parts = include.header.split(u'/');
        if (parts.contains(u".."_qs) || parts.contains(u"src"_qs) ||
            (parts.size() > 1 && layers.contains(parts.first())))
            faults.append(
                QStringLiteral("sim/%1:%2 includes %3").arg(include.file).arg(include.line).arg(include.header));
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
    void everyLayerHasItsBuild();
    void simulatorFaultsAreFound_data();
    void simulatorFaultsAreFound();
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
    const QStringList faults = simulatorFaults(QStringLiteral(VODRIK_SOURCE_DIR "/sim"), layerOrder());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TestLayers::everyLayerHasItsBuild()
{
    const QStringList faults = layersWithoutBuild(QStringLiteral(VODRIK_SOURCE_DIR "/src"), layerOrder());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TestLayers::simulatorFaultsAreFound_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("faulty");
    QTest::newRow("beside it") << QByteArray("#include \"b.h\"\n") << false;
    QTest::newRow("through its own root") << QByteArray("#include \"sim/b.h\"\n") << false;
    QTest::newRow("Qt") << QByteArray("#include <QtCore/QString>\n") << false;
    QTest::newRow("the system") << QByteArray("#include <sys/ioctl.h>\n") << false;
    QTest::newRow("from the root") << QByteArray("#include \"src/run/b.h\"\n") << true;
    QTest::newRow("climbing out") << QByteArray("#include \"../src/run/b.h\"\n") << true;
    QTest::newRow("out through its root") << QByteArray("#include \"sim/../src/run/b.h\"\n") << true;
    QTest::newRow("a layer's spelling") << QByteArray("#include <ports/b.h>\n") << true;
}

void TestLayers::simulatorFaultsAreFound()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, faulty);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    writeFile(root.filePath(u"sim/a.cpp"_qs), text);
    writeFile(root.filePath(u"sim/b.h"_qs), "#pragma once\n");
    const QStringList faults = simulatorFaults(root.filePath(u"sim"_qs), layerOrder());
    QVERIFY2(faults.isEmpty() != faulty, qPrintable(faults.join(u'\n')));
    // A tree without the folder, or with nothing in it, is no pass.
    QVERIFY(!simulatorFaults(root.filePath(u"gone"_qs), layerOrder()).isEmpty());
    QVERIFY(QDir(root.path()).mkpath(u"empty"_qs));
    QVERIFY(!simulatorFaults(root.filePath(u"empty"_qs), layerOrder()).isEmpty());
    // A layer without its build is named.
    QVERIFY(QDir(root.path()).mkpath(u"core"_qs));
    QVERIFY(layersWithoutBuild(root.path(), {u"core"_qs}).contains(u"core/ has no CMakeLists.txt"_qs));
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
