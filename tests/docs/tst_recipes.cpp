// The line engineer's recipe in docs/batch.md, typed as it stands into
// interactive shells on terminals of their own, as a reader types it: the
// simulated unit in one terminal, the batch run in another, and the unit in
// the background of the same terminal. A recipe that stops, hangs or prints
// other lines than the sample beside it fails here. The only change made to
// what is typed: /tmp/line becomes a scratch directory of the test.

#include "ptyshell.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPage = QStringLiteral(VODRIK_SOURCE_DIR "/docs/batch.md");
const QString kBuildDir = QStringLiteral(VODRIK_BUILD_DIR);
const QString kRecipeDir = QStringLiteral("/tmp/line");
constexpr int kStartMs = 30000;
constexpr int kRunMs = 240000;

struct Block {
    QString info; // the fence's language, "sh" or "text"
    QStringList lines;
};

QList<Block> fencedBlocks(const QString &page)
{
    QFile file(page);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Block> blocks;
    Block *open = nullptr;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("```"))) {
            if (open) {
                open = nullptr;
            } else {
                blocks.append({line.mid(3).trimmed(), {}});
                open = &blocks.last();
            }
        } else if (open) {
            open->lines.append(line);
        }
    }
    return blocks;
}

// The shell block whose first line is the comment `# <label>...`, and the
// index of the block.
qsizetype findBlock(const QList<Block> &blocks, const QString &label)
{
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (blocks.at(i).info == QLatin1String("sh") && !blocks.at(i).lines.isEmpty() &&
            blocks.at(i).lines.first().startsWith(QStringLiteral("# ") + label))
            return i;
    return -1;
}

QByteArray typed(const Block &block, const QString &scratch)
{
    QByteArray text;
    for (QString line : block.lines)
        text += line.replace(kRecipeDir, scratch).toLocal8Bit() + '\n';
    return text;
}

// What a terminal shows as finished lines: a line redrawn in place (\r, the
// erase-line sequence) counts as its last drawing.
QStringList shownLines(const QString &output)
{
    static const QRegularExpression escape(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    QStringList lines;
    for (QString line : output.split(u'\n')) {
        line = line.section(u'\r', -1);
        line.remove(escape);
        lines.append(line);
    }
    return lines;
}

// A sample line as a pattern: rates and times (numbers with a decimal
// point) vary from run to run, and so does what the sample names as <date>,
// <time> or <host>; everything else must be as printed.
QRegularExpression samplePattern(const QString &sample)
{
    static const QRegularExpression varying(QStringLiteral("\\d+\\.\\d+|<[a-z]+>"));
    QString pattern;
    qsizetype at = 0;
    for (auto it = varying.globalMatch(sample); it.hasNext();) {
        const auto m = it.next();
        pattern += QRegularExpression::escape(sample.mid(at, m.capturedStart() - at)) +
                   (m.captured().startsWith(u'<') ? QStringLiteral("[^ ,;/]+") : QStringLiteral("\\d+\\.\\d+"));
        at = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(sample.mid(at));
    return QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"));
}

// Each sample line in order among the lines shown; the first missing one.
QString missingSampleLine(const QStringList &sample, const QStringList &shown)
{
    qsizetype at = 0;
    for (const QString &line : sample) {
        if (line.isEmpty())
            continue;
        const QRegularExpression pattern = samplePattern(line);
        while (at < shown.size() && !pattern.match(shown.at(at)).hasMatch())
            ++at;
        if (at == shown.size())
            return line;
        ++at;
    }
    return {};
}

QProcessEnvironment readerEnvironment(const QString &home)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    env.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

} // namespace

class TestRecipes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readmeTypesTheSameRecipe();
    void twoTerminals();
    void unitInTheBackground();

private:
    QTemporaryDir m_dir;
    QList<Block> m_blocks;
};

void TestRecipes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The recipe names the programs as build/...: the reader's checkout.
    QVERIFY(QFile::link(kBuildDir, m_dir.filePath(QStringLiteral("build"))));
    m_blocks = fencedBlocks(kPage);
    QVERIFY2(!m_blocks.isEmpty(), qPrintable(kPage));
}

// The README's recipe is the one typed below, word for word, so the test
// of the one is the test of the other.
void TestRecipes::readmeTypesTheSameRecipe()
{
    const QList<Block> readme = fencedBlocks(QStringLiteral(VODRIK_SOURCE_DIR "/README.md"));
    for (const QString &label : {QStringLiteral("terminal 1"), QStringLiteral("terminal 2")}) {
        const qsizetype inReadme = findBlock(readme, label);
        const qsizetype inPage = findBlock(m_blocks, label);
        QVERIFY2(inReadme >= 0 && inPage >= 0, qPrintable(label));
        QCOMPARE(readme.at(inReadme).lines, m_blocks.at(inPage).lines);
    }
}

void TestRecipes::twoTerminals()
{
    const qsizetype unitBlock = findBlock(m_blocks, QStringLiteral("terminal 1"));
    const qsizetype runBlock = findBlock(m_blocks, QStringLiteral("terminal 2"));
    QVERIFY2(unitBlock >= 0 && runBlock >= 0, "docs/batch.md has no blocks \"# terminal 1\" and \"# terminal 2\"");
    QVERIFY2(runBlock + 1 < m_blocks.size() && m_blocks.at(runBlock + 1).info == QLatin1String("text"),
             "no ```text sample after the \"# terminal 2\" block");
    const QString scratch = m_dir.filePath(QStringLiteral("two"));
    const QProcessEnvironment env = readerEnvironment(m_dir.path());

    PtyShell unit(m_dir.path(), env);
    PtyShell run(m_dir.path(), env);
    QVERIFY(unit.started() && run.started());
    unit.type(typed(m_blocks.at(unitBlock), scratch));
    QVERIFY2(unit.waitFor(QStringLiteral("zqx-sim ready"), kStartMs), qPrintable(unit.output()));

    run.type(typed(m_blocks.at(runBlock), scratch));
    static const QRegularExpression exitLine(QStringLiteral("\nexit \\d+\n"));
    QVERIFY2(QTest::qWaitFor([&] { return exitLine.match(run.output()).hasMatch(); }, kRunMs),
             qPrintable(run.output()));
    QStringList sample = m_blocks.at(runBlock + 1).lines;
    for (QString &line : sample) {
        line.replace(kRecipeDir, scratch);
        line.replace(QStringLiteral("~/"), m_dir.path() + u'/'); // the reader's home
    }
    const QStringList shown = shownLines(run.output());
    const QString missing = missingSampleLine(sample, shown);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("the sample line\n  %1\nwas not printed; the terminal "
                                                          "showed:\n%2")
                                               .arg(missing, shown.join(u'\n'))));
    // Nothing of the unit's made it into the run's terminal, and the unit
    // took no stop on the way.
    QVERIFY2(!run.output().contains(QStringLiteral("zqx-sim")), qPrintable(run.output()));
    QVERIFY2(!unit.output().contains(QStringLiteral("Stopped")), qPrintable(unit.output()));

    // The unit in the foreground still takes its commands, and Ctrl+C ends it.
    const qsizetype before = unit.output().size();
    unit.type("status\n");
    QVERIFY2(unit.waitFor(QStringLiteral("status: loop"), kStartMs, before), qPrintable(unit.output()));
    unit.type("\x03");
    QVERIFY2(unit.waitFor(QStringLiteral("zqx-sim stopped"), kStartMs, before), qPrintable(unit.output()));
}

// Started with & in the shell that goes on being typed into, the unit is
// neither stopped for reading the terminal nor writes into it.
void TestRecipes::unitInTheBackground()
{
    const qsizetype block = findBlock(m_blocks, QStringLiteral("one terminal"));
    QVERIFY2(block >= 0, "docs/batch.md has no block \"# one terminal\"");
    const QString scratch = m_dir.filePath(QStringLiteral("one"));
    PtyShell shell(m_dir.path(), readerEnvironment(m_dir.path()));
    QVERIFY(shell.started());
    const QByteArray text = typed(m_blocks.at(block), scratch);
    // The unit's start and what the reader types next, line by line.
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        shell.type(line + '\n');
        if (line.trimmed().endsWith('&'))
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             QFile log(scratch + QStringLiteral("/sim.log"));
                             return log.open(QIODevice::ReadOnly) && log.readAll().contains("zqx-sim ready");
                         },
                         kStartMs),
                     qPrintable(shell.output()));
    }
    const qsizetype before = shell.output().size();
    // The last line prints what its echo on the terminal does not show.
    shell.type("echo typed-after-the-unit\njobs\necho listed-$((6*7))\n");
    QVERIFY2(shell.waitFor(QStringLiteral("listed-42"), kStartMs, before), qPrintable(shell.output()));
    const QString after = shell.output().mid(before);
    QVERIFY2(after.contains(QStringLiteral("Running")), qPrintable(after));
    QVERIFY2(!after.contains(QStringLiteral("Stopped")), qPrintable(after));
    QVERIFY2(!after.contains(QStringLiteral("zqx-sim ready")), qPrintable(after));
    shell.type("kill %1\n");
}

QTEST_GUILESS_MAIN(TestRecipes)
#include "tst_recipes.moc"
