// Batch mode end to end: vodrik2 --batch against zqx-sim on pseudo-terminals
// mapped in a temporary program directory, as a production line runs it.

#include "batch/batchoptions.h"
#include "stats/schemavalidator.h"
#include "support/programdir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>

namespace {
constexpr int kStartMs = 30000; // generous: a loaded 2-core machine
constexpr int kRunMs = 120000;

class Sim {
public:
    Sim(const ProgramDir &dir, const QStringList &extra)
    {
        m_proc.setProgram(QStringLiteral(ZQXSIM_PATH));
        m_proc.setArguments(QStringList{u"--settings"_qs, dir.filePath(u"Vodrik2.INI"_qs), u"--io-file"_qs,
                                        dir.filePath(u"io.bin"_qs), u"--quiet"_qs} +
                            extra);
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput,
                         [this] { m_out += m_proc.readAllStandardOutput(); });
        m_proc.start();
    }
    ~Sim()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    bool ready()
    {
        QDeadlineTimer deadline(kStartMs);
        while (!m_out.contains("zqx-sim ready") && m_proc.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(50);
        return m_out.contains("zqx-sim ready");
    }

private:
    QProcess m_proc;
    QByteArray m_out;
};

struct Batch {
    int exitCode = -1;
    QString errors;
};

Batch runBatch(const ProgramDir &dir, const QStringList &args, QProcess *running = nullptr)
{
    QProcess own;
    QProcess &p = running ? *running : own;
    p.setProgram(QStringLiteral(VODRIK2_PATH));
    p.setArguments(QStringList{u"--batch"_qs, u"--settings-dir"_qs, dir.path()} + args);
    p.start();
    if (!running) {
        p.waitForFinished(kRunMs);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    return {};
}

// Loop switching through the loop COM port (COM2) or the parallel port (LPT1
// through the I/O-port stand-in).
QStringList healthyRun(const ProgramDir &dir, const QString &loopSwitch = u"com"_qs)
{
    const QString lpt = loopSwitch == u"com"_qs ? u"2"_qs : u"1"_qs;
    return {u"--com"_qs,
            u"1"_qs,
            u"--switch"_qs,
            loopSwitch,
            u"--lpt"_qs,
            lpt,
            u"--loops"_qs,
            u"1-8"_qs,
            u"--exchanges"_qs,
            u"50"_qs,
            u"--mode"_qs,
            u"char"_qs,
            u"--quiet"_qs,
            u"--report"_qs,
            dir.filePath(u"r.json"_qs),
            u"--junit"_qs,
            dir.filePath(u"j.xml"_qs),
            u"--unit"_qs,
            u"SN-1"_qs,
            u"--operator"_qs,
            u"ann"_qs};
}

QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QStringList schemaErrors(const QJsonObject &record)
{
    QFile f(QStringLiteral(VODRIK_SOURCE_DIR "/docs/run-record.schema.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {u"schema not readable"_qs};
    return SchemaValidator(QJsonDocument::fromJson(f.readAll()).object()).validate(record);
}

// Test case name -> failure message ("" when it passed).
QMap<QString, QString> junitCases(const QString &path)
{
    QFile f(path);
    QMap<QString, QString> cases;
    if (!f.open(QIODevice::ReadOnly))
        return cases;
    QXmlStreamReader xml(&f);
    QString name;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"testcase"_qs) {
            name = xml.attributes().value(u"name"_qs).toString();
            cases.insert(name, QString());
        } else if (xml.name() == u"failure"_qs) {
            cases.insert(name, xml.attributes().value(u"message"_qs).toString());
        }
    }
    return cases;
}
} // namespace

class TestBatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loopLists_data();
    void loopLists();
    void healthyUnitPassesEveryLoop_data();
    void healthyUnitPassesEveryLoop();
    void faultyLoopFailsAlone_data();
    void faultyLoopFailsAlone();
    void missingPortIsUnavailable();
    void badUsage_data();
    void badUsage();
    void terminatedRunWritesInterruptedReport();
};

void TestBatch::loopLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("loops");
    QTest::newRow("range") << u"1-8"_qs << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("list") << u"2,5,7"_qs << QList<int>{2, 5, 7};
    QTest::newRow("mixed") << u"1-2, 6"_qs << QList<int>{1, 2, 6};
    QTest::newRow("beyond 8") << u"1-9"_qs << QList<int>{};
    QTest::newRow("zero") << u"0"_qs << QList<int>{};
    QTest::newRow("reversed") << u"5-3"_qs << QList<int>{};
    QTest::newRow("empty item") << u"1,,2"_qs << QList<int>{};
    QTest::newRow("word") << u"all"_qs << QList<int>{};
}

void TestBatch::loopLists()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, loops);
    QCOMPARE(BatchOptions::parseLoops(text), loops);
}

void TestBatch::healthyUnitPassesEveryLoop_data()
{
    QTest::addColumn<QString>("loopSwitch");
    QTest::newRow("loop COM port") << u"com"_qs;
    QTest::newRow("parallel port") << u"lpt"_qs;
}

void TestBatch::healthyUnitPassesEveryLoop()
{
    QFETCH(QString, loopSwitch);
    ProgramDir dir;
    Sim sim(dir, {});
    QVERIFY(sim.ready());
    const Batch b = runBatch(dir, healthyRun(dir, loopSwitch));
    QVERIFY2(b.exitCode == 0, qPrintable(b.errors));
    QVERIFY2(b.errors.contains(u"PASS"_qs), qPrintable(b.errors));

    const QMap<QString, QString> cases = junitCases(dir.filePath(u"j.xml"_qs));
    QCOMPARE(cases.size(), 8);
    for (auto it = cases.cbegin(); it != cases.cend(); ++it)
        QVERIFY2(it.value().isEmpty(), qPrintable(it.key() + u": "_qs + it.value()));

    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    QVERIFY(!record.isEmpty());
    const QStringList invalid = schemaErrors(record);
    QVERIFY2(invalid.isEmpty(), qPrintable(invalid.join(u'\n')));
    QCOMPARE(record.value(u"unit"_qs).toString(), u"SN-1"_qs);
    QCOMPARE(record.value(u"operator"_qs).toString(), u"ann"_qs);
    QCOMPARE(record.value(u"verdict"_qs).toObject().value(u"passed"_qs), QJsonValue(true));
}

void TestBatch::faultyLoopFailsAlone_data() { healthyUnitPassesEveryLoop_data(); }

void TestBatch::faultyLoopFailsAlone()
{
    QFETCH(QString, loopSwitch);
    ProgramDir dir;
    Sim sim(dir, {u"--loop-fault"_qs, u"5:drop=30"_qs});
    QVERIFY(sim.ready());
    const Batch b = runBatch(dir, healthyRun(dir, loopSwitch));
    QVERIFY2(b.exitCode == 1, qPrintable(b.errors));

    const QMap<QString, QString> cases = junitCases(dir.filePath(u"j.xml"_qs));
    QCOMPARE(cases.size(), 8);
    for (auto it = cases.cbegin(); it != cases.cend(); ++it) {
        if (it.key() == u"loop 5"_qs)
            QVERIFY2(it.value().contains(u"errors ("_qs), qPrintable(it.value()));
        else
            QVERIFY2(it.value().isEmpty(), qPrintable(it.key() + u": "_qs + it.value()));
    }
    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    QVERIFY(schemaErrors(record).isEmpty());
    QCOMPARE(record.value(u"verdict"_qs).toObject().value(u"passed"_qs), QJsonValue(false));
}

void TestBatch::missingPortIsUnavailable()
{
    ProgramDir dir;
    dir.mapPorts({{1, dir.filePath(u"gone"_qs)}});
    const Batch b = runBatch(dir, {u"--com"_qs, u"1"_qs, u"--switch"_qs, u"none"_qs, u"--exchanges"_qs, u"5"_qs});
    QCOMPARE(b.exitCode, 69);
    const QStringList lines = b.errors.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(dir.filePath(u"gone"_qs)), qPrintable(b.errors));
}

void TestBatch::badUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{u"--bogus"_qs};
    QTest::newRow("loops") << QStringList{u"--loops"_qs, u"9"_qs};
    QTest::newRow("mode") << QStringList{u"--mode"_qs, u"block"_qs};
    QTest::newRow("switch") << QStringList{u"--switch"_qs, u"usb"_qs};
    QTest::newRow("exchanges and seconds") << QStringList{u"--exchanges"_qs, u"5"_qs, u"--seconds"_qs, u"1"_qs};
    QTest::newRow("com and device") << QStringList{u"--com"_qs, u"1"_qs, u"--device"_qs, u"/dev/null"_qs};
    QTest::newRow("rate") << QStringList{u"--max-error-rate"_qs, u"101"_qs};
}

void TestBatch::badUsage()
{
    QFETCH(QStringList, args);
    ProgramDir dir;
    const Batch b = runBatch(dir, args);
    QCOMPARE(b.exitCode, 64);
    QVERIFY(b.errors.startsWith(u"vodrik2: "_qs));
}

void TestBatch::terminatedRunWritesInterruptedReport()
{
    ProgramDir dir;
    Sim sim(dir, {});
    QVERIFY(sim.ready());
    QProcess p;
    QByteArray err;
    QObject::connect(&p, &QProcess::readyReadStandardError, [&] { err += p.readAllStandardError(); });
    QStringList args = healthyRun(dir);
    args.removeAll(u"--quiet"_qs);
    args << u"--seconds"_qs << u"2"_qs;
    args.removeAt(args.indexOf(u"--exchanges"_qs) + 1);
    args.removeAll(u"--exchanges"_qs);
    runBatch(dir, args, &p);
    QVERIFY(p.waitForStarted(kStartMs));
    // Interrupted once the first loop is done and the second under way.
    QTRY_VERIFY_WITH_TIMEOUT(err.contains("loop 1 (1 of 8)") || p.state() == QProcess::NotRunning, kRunMs);
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(kRunMs));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 143, err.constData());
    const QJsonObject record = readJson(dir.filePath(u"r.json"_qs));
    QCOMPARE(record.value(u"ending"_qs).toString(), u"interrupted"_qs);
    QVERIFY(schemaErrors(record).isEmpty());
    QCOMPARE(record.value(u"verdict"_qs).toObject().value(u"passed"_qs), QJsonValue(false));
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
