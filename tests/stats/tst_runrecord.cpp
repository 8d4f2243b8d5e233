// The run record on disk: valid against its schema in every kind of run, the
// CSV with the table's columns, names that never replace an older record, and
// a failed or killed write that leaves the old file or the new one whole.

#include "samplerun.h"
#include "schemavalidator.h"
#include "support/syncwatch.h"
#include "support/withoutdacoverride.h"

#include "core/buildinfo.h"
#include "stats/runrecordcsv.h"
#include "stats/runrecordjson.h"
#include "stats/runrecordwriter.h"
#include "stats/statisticstable.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Gives empty bytes both for an empty file and for one that cannot be opened. Callers notice
// through the next check, since empty bytes do not parse as JSON.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the schema from the source tree, whose path is joined in at compile time. An unreadable or
// broken file gives an empty object, which initTestCase() turns into a failure.
QJsonObject schema()
{
    return QJsonDocument::fromJson(readAll(QStringLiteral(VODRIK_SOURCE_DIR "/docs/run-record.schema.json"))).object();
}

// Checks a record as bytes. Text that does not parse gives a single line with the parser's reason,
// so a truncated file counts as invalid just like a wrong field.
QStringList schemaErrors(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {QStringLiteral("not JSON: ") + parseError.errorString()};
    return SchemaValidator(schema()).validate(document.object());
}

// Directory entries other than the given names (leftover temporary files).
QStringList strayFiles(const QString &directory, const QStringList &expected)
{
    // Hidden and system entries are listed as well, because a temporary file may have a name
    // starting with a dot that a plain listing leaves out.
    QStringList stray = QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : expected)
        stray.removeAll(name);
    return stray;
}

// Makes writes beyond a size fail as on a full disk (EFBIG instead of a signal).
class FileSizeLimit {
public:
    // The limit holds for the whole process, so an object of this class should live just as long
    // as the write it is meant to disturb.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The signal has to be ignored before the limit takes effect: its default action ends the
        // process, whereas an ignored one lets write() return an error.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        // Just the soft limit is lowered. The hard limit stays as it was, since an ordinary
        // process could not raise it again in the destructor.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The limit goes back first and the signal handler after it, so there is no moment when a
        // write could hit the limit with the default action in force.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

// Builds a run for each name used in the test data. A name that matches no branch, such as
// "stopped", gives the sample run unchanged, so a misspelt name would pass as that kind without
// notice.
SampleRun runOfKind(const QString &kind)
{
    SampleRun run = sampleRun();
    if (kind == u"periodic, nothing yet") {
        // A run still going has no end time, no counts so far and no setup changes. The record
        // must then write a null end and empty lists instead of leaving fields out.
        run.statistics.reset();
        run.record.ended.reset();
        run.record.ending = RunEnd::Running;
        run.record.setupChanges.clear();
    } else if (kind == u"not switched, odd loop numbers") {
        run.statistics.reset();
        // Selected 1000 ms after the epoch; the CSV test relies on this when it expects a first
        // selection in 1970.
        run.statistics.loopSelected(3, 1000, false);
        SyntheticExchange e(3, ExchangeOutcome::ShortReply);
        // A reply after 700,000,000 ns is a round trip of 700,000 us, the figure that the CSV test
        // looks for as the median.
        e.switched(false).mode(ExchangeMode::String).bytesSent(100).reply(700'000'000, 40);
        run.statistics.add(e);
        // Reuses the builder, so the second exchange keeps the 100 bytes sent. Loop 12 lies
        // outside 1 to 8, and the abandoned outcome adds bytes but no exchange.
        run.statistics.add(e.loop(12).outcome(ExchangeOutcome::Abandoned));
        run.record.ending = RunEnd::PortLost;
        // The slash and the quotes in the host name must come through JSON escaping intact.
        run.record.host = QStringLiteral("bench/3 \"west\"");
    } else if (kind == u"batch, with verdicts") {
        run.record.ending = RunEnd::Interrupted;
        run.record.unit = QStringLiteral("ZQX-0042");
        run.record.operatorName = QStringLiteral("K. Ilic");
        // Loop 5 fails with a reason and the other seven pass with an empty one, so both forms of
        // a verdict appear in the record.
        for (int loop = 1; loop <= 8; ++loop)
            run.record.loopVerdicts.push_back(
                {{loop, true}, loop != 5, loop == 5 ? QStringLiteral("4 errors") : QString()});
        // A verdict for loop 6 not switched, beside the one for loop 6 switched: verdicts belong
        // to a row's key and not to the loop number alone.
        run.record.loopVerdicts.push_back({{6, false}, true, {}});
        run.record.runPassed = false;
    } else if (kind == u"setup changes beyond the limit") {
        // Goes past the number of changes a record keeps. The values run through 1 to 8 again and
        // again, as i % 8 + 1 gives 1 for i = 0 and 8 for i = 7.
        for (int i = 0; i < 1100; ++i)
            run.record.addSetupChange(i, QStringLiteral("Loop"), QString::number(i % 8 + 1));
    }
    return run;
}

// One loop on which every kind of count has a value of its own, so a figure
// written from the wrong count shows: 2 passes, 3 time-outs, 4 mismatches,
// 5 short replies, 6 not sent and 7 abandoned; line errors 8, 9, 10, 13 and
// 14; 100 bytes sent by each exchange, 40 received by each of the 11 that
// had a reply.
SampleRun distinctCounts()
{
    SampleRun run = sampleRun();
    // Drops the sample's own counts, which would otherwise be added to the figures below.
    run.statistics.reset();
    run.statistics.loopSelected(1, run.record.started.toMSecsSinceEpoch());
    // The outcomes add up to 27 exchanges. Taking away the 7 abandoned leaves 20 counted, of which
    // 3 + 4 + 5 + 6 = 18 are errors. All 27 carry 100 bytes, giving 2700 sent.
    const std::pair<ExchangeOutcome, int> kinds[] = {{ExchangeOutcome::Pass, 2},     {ExchangeOutcome::TimeOut, 3},
                                                     {ExchangeOutcome::Mismatch, 4}, {ExchangeOutcome::ShortReply, 5},
                                                     {ExchangeOutcome::NotSent, 6},  {ExchangeOutcome::Abandoned, 7}};
    std::int64_t sentNs = 1'000'000'000;
    bool lineErrorsAdded = false;
    for (const auto &[outcome, times] : kinds) {
        for (int i = 0; i < times; ++i) {
            SyntheticExchange e(1, outcome);
            e.mode(ExchangeMode::String)
                .bytesSent(100)
                .sentAt(sentNs)
                .at(run.record.started.toMSecsSinceEpoch() + 1000)
                .lineErrors(LineCounters{.available = true});
            // Just the first exchange carries non-zero line errors. The rest report available
            // counters at zero, so the sums stay 8, 9, 10, 13 and 14.
            if (!lineErrorsAdded) {
                e.lineErrors(LineCounters{
                    .available = true, .frame = 8, .parity = 9, .overrun = 10, .brk = 13, .bufferOverrun = 14});
                lineErrorsAdded = true;
            }
            // Passes, mismatches and short replies get a reply: 2 + 4 + 5 = 11, which makes 440
            // bytes received and 11 round trips.
            if (repliedTo(outcome))
                e.reply(2'000'000, 40);
            run.statistics.add(e);
            // The next send is 100 ms later, well after the reply at 2 ms, so the exchanges do not
            // overlap.
            sentNs += 100'000'000;
        }
    }
    run.record.setupChangesNotKept = 15;
    run.record.lineRate = QStringLiteral("asked 5787, line 5791");
    // The four counter values all differ, so a record that swaps start and end, or passes and
    // errors, does not match.
    run.record.countersAtStart = {1200, 70};
    run.record.countersAtEnd = {1202, 88};
    return run;
}

// The value at a path like "loops/0/errorKinds/mismatch"; undefined when absent.
QJsonValue valueAt(QJsonValue node, const QString &path)
{
    // Goes down one level for each part. For "loops/0/passes" it takes the member loops, then
    // element 0 because the node is an array and the part is a number, then the member passes.
    for (const QString &part : path.split(u'/')) {
        bool index = false;
        // A number counts as an index only when the node is an array; in an object the same text
        // is looked up as a key. An index past the end gives undefined.
        const int i = part.toInt(&index);
        if (index && node.isArray())
            node = node.toArray().at(i);
        else if (node.isObject() && node.toObject().contains(part))
            node = node.toObject().value(part);
        else
            return QJsonValue(QJsonValue::Undefined);
    }
    return node;
}

} // namespace

// The tests fall in two groups. The first checks the content made by RunRecordJson and
// RunRecordCsv in memory; the second lets RunRecordWriter write into a temporary directory and
// looks at names, inodes and leftovers. Some of the latter change state of the whole process or of
// the directory and must put it back before their checks, because a failed check leaves the
// function at once.
class TestRunRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before the other tests and skips them if it fails, so a missing schema is
    // reported once instead of as many unrelated failures.
    void initTestCase() { QVERIFY2(!schema().isEmpty(), "the schema file should be readable JSON"); }

    // The names must match the branches of runOfKind() letter for letter. "stopped" has no branch
    // and stands for the plain sample run.
    void validAgainstTheSchema_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"stopped", "periodic, nothing yet", "not switched, odd loop numbers",
                                 "batch, with verdicts", "setup changes beyond the limit"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void validAgainstTheSchema()
    {
        // The schema shows that the record has the right form, and the comparisons after it that
        // its values come from this run; neither would be enough alone.
        QFETCH(QString, kind);
        const SampleRun run = runOfKind(kind);
        const QByteArray json = RunRecordJson::toJson(run.record, run.statistics);
        const QStringList errors = schemaErrors(json);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));

        // The contents say what the run was.
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        QCOMPARE(o.value(QStringLiteral("format")).toInt(), RunRecordJson::kFormat);
        QCOMPARE(o.value(QStringLiteral("ending")).toString(), runEndText(run.record.ending));
        // The end field is present but null while the run goes on, so a reader can tell it from a
        // finished run without testing for the key.
        QCOMPARE(o.value(QStringLiteral("end")).isNull(), !run.record.ended.has_value());
        QCOMPARE(o.value(QStringLiteral("total")).toObject().value(QStringLiteral("exchanges")).toInteger(),
                 run.statistics.total().exchanges);
        // Compares with the list kept in the record, which is shorter than the 1100 changes made
        // for the kind beyond the limit; the count of those not kept is compared on the next line.
        QCOMPARE(o.value(QStringLiteral("setupChanges")).toArray().size(), qsizetype(run.record.setupChanges.size()));
        QCOMPARE(o.value(QStringLiteral("setupChangesNotKept")).toInteger(), run.record.setupChangesNotKept);
        QCOMPARE(o.value(QStringLiteral("counters"))
                     .toObject()
                     .value(QStringLiteral("end"))
                     .toObject()
                     .value(QStringLiteral("nErrorCount"))
                     .toInt(),
                 run.record.countersAtEnd.nErrorCount);
        const QJsonArray loops = o.value(QStringLiteral("loops")).toArray();
        for (const QJsonValue &loop : loops) {
            const QJsonObject row = loop.toObject();
            const QJsonValue number = row.value(QStringLiteral("loop"));
            // The row for other loop numbers has null as its number. Passing 0, which is outside 1
            // to 8, leads LoopKey::of() back to that same row.
            const LoopKey key =
                LoopKey::of(number.isNull() ? 0 : number.toInt(), row.value(QStringLiteral("switched")).toBool());
            QCOMPARE(row.value(QStringLiteral("label")).toString(), key.label());
            QCOMPARE(row.value(QStringLiteral("errors")).toInteger(), run.statistics.row(key).errors);
            QCOMPARE(row.value(QStringLiteral("errorKinds")).toObject().value(QStringLiteral("timeOut")).toInteger(),
                     run.statistics.row(key).timeOuts);
            // Line errors are null when the driver gave none, so zeros in the record mean counted
            // zeros.
            QCOMPARE(row.value(QStringLiteral("lineErrors")).isNull(), !run.statistics.row(key).lineErrors.available);
            // Verdicts exist just in the batch kind, for the switched loops and for loop 6 not
            // switched. In the other kinds the key must be absent altogether.
            QCOMPARE(row.contains(QStringLiteral("verdict")),
                     !run.record.loopVerdicts.empty() && (key.switched || key.loop == 6));
        }
        // Unlike the end time, the unit and the run's verdict are left out of the record when they
        // are not set.
        QCOMPARE(o.contains(QStringLiteral("unit")), run.record.unit.has_value());
        QCOMPARE(o.contains(QStringLiteral("verdict")), run.record.runPassed.has_value());
    }

    // Each count of the record from its own figure.
    void countFieldsAreTheirOwn_data()
    {
        // The expected values come from distinctCounts(). A field filled from its neighbour's
        // count shows as a wrong number, for example 4 mismatches against 5 short replies.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("expected");
        const std::pair<const char *, qint64> counts[] = {
            {"loops/0/exchanges", 20},
            {"loops/0/passes", 2},
            {"loops/0/errors", 18},
            {"loops/0/errorKinds/timeOut", 3},
            {"loops/0/errorKinds/mismatch", 4},
            {"loops/0/errorKinds/shortReply", 5},
            {"loops/0/errorKinds/notSent", 6},
            {"loops/0/abandoned", 7},
            {"loops/0/lineErrors/frame", 8},
            {"loops/0/lineErrors/parity", 9},
            {"loops/0/lineErrors/overrun", 10},
            {"loops/0/lineErrors/break", 13},
            {"loops/0/lineErrors/bufferOverrun", 14},
            {"loops/0/bytesSent", 2700},
            {"loops/0/bytesReceived", 440},
            {"loops/0/roundTripUs/count", 11},
            {"loops/0/selected/times", 1},
            {"total/errorKinds/mismatch", 4},
            {"total/errorKinds/shortReply", 5},
            {"setupChangesNotKept", 15},
            {"counters/start/nPassCount", 1200},
            {"counters/start/nErrorCount", 70},
            {"counters/end/nPassCount", 1202},
            {"counters/end/nErrorCount", 88},
        };
        // The path serves both as the name of the test row and as its data, so a failure names the
        // field directly.
        for (const auto &[path, value] : counts)
            QTest::newRow(path) << QString::fromLatin1(path) << QJsonValue(value);
        QTest::newRow("lineRate, where the driver made another rate")
            << QStringLiteral("lineRate") << QJsonValue(QStringLiteral("asked 5787, line 5791"));
    }
    void countFieldsAreTheirOwn()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, expected);
        const SampleRun run = distinctCounts();
        const QByteArray json = RunRecordJson::toJson(run.record, run.statistics);
        QVERIFY(schemaErrors(json).isEmpty());
        // A missing field gives undefined, which equals none of the expected values, so absence
        // fails here as a wrong value does.
        QCOMPARE(valueAt(QJsonDocument::fromJson(json).object(), path), expected);
    }

    void sampleInTheDocsIsValid()
    {
        // Ties the sample in the documentation to the schema, so a change of one without the other
        // fails. A missing sample file also fails, as its empty bytes are not JSON.
        const QStringList errors =
            schemaErrors(readAll(QStringLiteral(VODRIK_SOURCE_DIR "/docs/run-record.sample.json")));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    }

    // The validator finds what is wrong, so a pass above means something.
    void brokenRecordsFailTheSchema_data()
    {
        // Each row breaks one thing in a valid record. The path uses the same form as valueAt(),
        // with numbers as array indexes.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("replacement"); // undefined: remove the field
        QTest::newRow("no format") << QStringLiteral("format") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("another format") << QStringLiteral("format") << QJsonValue(1);
        QTest::newRow("no run id") << QStringLiteral("runId") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("run id not a UUID") << QStringLiteral("runId") << QJsonValue(QStringLiteral("run-7"));
        // The record has no such key, so this adds it beside the correct "Baud". It must be
        // refused as an unknown key, while the next row tests the missing one.
        QTest::newRow("setup key of another spelling")
            << QStringLiteral("setup/baud") << QJsonValue(QStringLiteral("9600"));
        QTest::newRow("setup key missing") << QStringLiteral("setup/Baud") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("setup switch not Y or N") << QStringLiteral("setup/DoLoop") << QJsonValue(QStringLiteral("on"));
        QTest::newRow("unknown ending") << QStringLiteral("ending") << QJsonValue(QStringLiteral("crashed"));
        QTest::newRow("local time without offset")
            << QStringLiteral("start/local") << QJsonValue(QStringLiteral("2024-05-01T14:51:30.120"));
        QTest::newRow("negative count") << QStringLiteral("total/errors") << QJsonValue(-1);
        // A count has to be a whole number; accepting any number would let 1.5 passes through.
        QTest::newRow("fractional count") << QStringLiteral("total/passes") << QJsonValue(1.5);
        QTest::newRow("count as text") << QStringLiteral("total/bytesSent") << QJsonValue(QStringLiteral("12"));
        QTest::newRow("loop 9") << QStringLiteral("loops/0/loop") << QJsonValue(9);
        // Breaks the fifth row and leaves the earlier ones intact, so the validator has to look at
        // more than the first element of an array.
        QTest::newRow("row without error kinds")
            << QStringLiteral("loops/4/errorKinds") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("unknown field") << QStringLiteral("colour") << QJsonValue(QStringLiteral("red"));
        QTest::newRow("verdict without reason")
            << QStringLiteral("loops/0/verdict") << QJsonValue(QJsonObject{{QStringLiteral("passed"), true}});
    }
    void brokenRecordsFailTheSchema()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, replacement);
        const SampleRun run = sampleRun();
        const QJsonObject good = RunRecordJson::toObject(run.record, run.statistics);
        // The untouched record must be valid first. Otherwise the failure at the end could come
        // from something other than the one edit.
        QVERIFY(SchemaValidator(schema()).validate(good).isEmpty());

        // Replace (or remove) the value at path, rebuilding the containers on the way back.
        const std::function<QJsonValue(QJsonValue, QStringList)> edit = [&](QJsonValue node,
                                                                            QStringList parts) -> QJsonValue {
            // The list is a copy, so taking its first part does not disturb the caller's. At least
            // one part must be left on entry.
            const QString head = parts.takeFirst();
            if (node.isArray()) {
                QJsonArray array = node.toArray();
                const int i = head.toInt();
                array[i] = parts.isEmpty() ? replacement : edit(array.at(i), parts);
                return array;
            }
            // Qt's JSON containers are values: this is a copy, and changing it does not reach the
            // parent. For "total/errors" the inner call returns the total with -1 in it, and the
            // outer one stores that under "total".
            QJsonObject object = node.toObject();
            // Removal applies at the last part of a path and to object members, which is where the
            // data rows ask for it.
            if (parts.isEmpty() && replacement.isUndefined())
                object.remove(head);
            else
                object[head] = parts.isEmpty() ? replacement : edit(object.value(head), parts);
            return object;
        };
        const QJsonValue broken = edit(good, path.split(u'/'));
        QVERIFY(!SchemaValidator(schema()).validate(broken).isEmpty());
    }

    // Uses the run with a row for loop 3 not switched and one for loop 12, so the file has more
    // rows than the eight switched loops.
    void csvHasTheTableColumns()
    {
        const SampleRun run = runOfKind(QStringLiteral("not switched, odd loop numbers"));
        const QList<QByteArray> lines = RunRecordCsv::toCsv(run.statistics).split('\n');
        QCOMPARE(lines.last(), QByteArray()); // every line ends
        const std::vector<LoopKey> shown = run.statistics.shownRows();
        // One header, the shown rows, the total, and the empty piece that split() leaves after the
        // last line end.
        QCOMPARE(lines.size(), qsizetype(1 + shown.size() + 1 + 1));
        QCOMPARE(QString::fromUtf8(lines.first()).trimmed(), StatisticsTable::headers().join(u','));
        // Takes off the carriage return and cuts at commas. This works while no cell holds a comma
        // itself; the column count checked below would show one that did.
        const auto cells = [&](int line) { return QString::fromUtf8(lines.at(line)).chopped(1).split(u','); };
        for (int i = 0; i < int(lines.size()) - 1; ++i) {
            QVERIFY(lines.at(i).endsWith('\r'));
            QCOMPARE(cells(i).size(), int(StatisticsTable::ColumnCount));
        }
        // "3 not switched": one short reply with its round trip, line errors not available.
        const auto at = std::find(shown.begin(), shown.end(), LoopKey{3, false});
        QVERIFY(at != shown.end());
        const QStringList notSwitched = cells(1 + int(at - shown.begin()));
        QCOMPARE(notSwitched.at(StatisticsTable::Loop), QStringLiteral("3 not switched"));
        QCOMPARE(notSwitched.at(StatisticsTable::ShortReplies), QStringLiteral("1"));
        // One error in one exchange gives 100.00 percent.
        QCOMPARE(notSwitched.at(StatisticsTable::ErrorRate), QStringLiteral("100.00"));
        QCOMPARE(notSwitched.at(StatisticsTable::RoundTripMedian), QStringLiteral("700000"));
        // Not available is an empty cell, so a spreadsheet does not take it for a count of zero.
        QCOMPARE(notSwitched.at(StatisticsTable::FrameErrors), QString());
        QVERIFY(notSwitched.at(StatisticsTable::FirstSelected).startsWith(QStringLiteral("1970-01-01T")));
        // The last piece is the empty one, which puts the total at size - 2.
        const QStringList total = cells(int(lines.size()) - 2);
        QCOMPARE(total.at(StatisticsTable::Loop), QStringLiteral("total"));
        QCOMPARE(total.at(StatisticsTable::Abandoned), QStringLiteral("1"));
        // 100 bytes from the short reply and 100 from the abandoned exchange: bytes that went out
        // count even when the exchange does not.
        QCOMPARE(total.at(StatisticsTable::BytesSent), QStringLiteral("200"));
    }

    void namedByStartAndHostUnderXdgDataHome()
    {
        QTemporaryDir home;
        // A null result means the variable was not set. It is kept apart from an empty value so
        // that the environment can be put back exactly.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        const QString directory = RunRecordWriter::defaultDirectory();
        // Restored before the first comparison, as a failed one would return and leave the
        // variable pointing at a directory about to be deleted.
        if (saved.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(directory, home.path() + QStringLiteral("/vodrik2/runs"));

        SampleRun run = sampleRun();
        RunRecordWriter writer(directory);
        QCOMPARE(writer.write(run.record, run.statistics), QString()); // creates the directory
        // The name is built from the start time, 2024-05-01 14:51:30, and the host bench3.
        QCOMPARE(writer.jsonPath(), directory + QStringLiteral("/20240501-145130-bench3.json"));
        QCOMPARE(writer.csvPath(), directory + QStringLiteral("/20240501-145130-bench3.csv"));
        QCOMPARE(readAll(writer.csvPath()), RunRecordCsv::toCsv(run.statistics));

        // The run's next write replaces its own record.
        run.record.countersAtEnd.nPassCount = 4242;
        QCOMPARE(writer.write(run.record, run.statistics), QString());
        QCOMPARE(readAll(writer.jsonPath()), RunRecordJson::toJson(run.record, run.statistics));
        // Two writes must leave one pair of files, with no numbered copy and no temporary file.
        QCOMPARE(strayFiles(directory, {QStringLiteral("20240501-145130-bench3.json"),
                                        QStringLiteral("20240501-145130-bench3.csv")}),
                 QStringList());

        // Another run started in the same second keeps the first one's record.
        const QByteArray first = readAll(writer.jsonPath());
        // Makes the writer give up the name it holds. The start time and host are unchanged, so
        // the next write meets a taken name and has to add "-2".
        writer.newRun();
        run.record.countersAtEnd.nPassCount = 1;
        QCOMPARE(writer.write(run.record, run.statistics), QString());
        QCOMPARE(writer.jsonPath(), directory + QStringLiteral("/20240501-145130-bench3-2.json"));
        QCOMPARE(readAll(directory + QStringLiteral("/20240501-145130-bench3.json")), first);

        // A host name never leads out of the directory.
        QCOMPARE(RunRecordWriter::baseName(run.record.started, QStringLiteral("../a b")),
                 QStringLiteral("20240501-145130-.._a_b"));
        // An empty host gets the word host, so the name does not end in a bare dash.
        QCOMPARE(RunRecordWriter::baseName(run.record.started, QString()), QStringLiteral("20240501-145130-host"));
    }

    void theBuildIsNamed()
    {
        const SampleRun run{RunRecord::startingNow(), {}};
        QCOMPARE(run.record.toolVersion, QStringLiteral("8.5"));
        // Accepts a full commit id of 40 lower-case hex digits or the word unknown, and nothing
        // before or after it, so a shortened id would fail.
        QVERIFY2(QRegularExpression(QStringLiteral("^([0-9a-f]{40}|unknown)$")).match(toolCommit()).hasMatch(),
                 qPrintable(toolCommit()));
        QCOMPARE(run.record.toolCommit, toolCommit());
        QVERIFY(!run.record.host.isEmpty());
    }

    void failedWriteKeepsTheOldRecord_data()
    {
        // The three ways to fail come at different stages: creating the temporary file, filling
        // it, and flushing it to the disk.
        QTest::addColumn<QString>("seam");
        QTest::newRow("directory refuses the temporary file") << QStringLiteral("read-only directory");
        QTest::newRow("disk full midway through the file") << QStringLiteral("file size limit");
        QTest::newRow("the disk fails the flush") << QStringLiteral("failed flush");
    }
    void failedWriteKeepsTheOldRecord()
    {
        QFETCH(QString, seam);
        QTemporaryDir dir;
        SampleRun run = sampleRun();
        RunRecordWriter writer(dir.path());
        // A first good write makes the pair of files that the failing one must leave alone.
        QCOMPARE(writer.write(run.record, run.statistics), QString());
        const QByteArray oldJson = readAll(writer.jsonPath());
        const QByteArray oldCsv = readAll(writer.csvPath());

        // The new record is much longer than the old one.
        for (int i = 0; i < 200; ++i)
            run.record.addSetupChange(i, QStringLiteral("Loop"), QString(100, u'x'));
        // The limit used below is twice the old size. Being over four times as long, the new
        // record is sure to run into it partway.
        QVERIFY(RunRecordJson::toJson(run.record, run.statistics).size() > 4 * oldJson.size());
        QString error;
        if (seam == u"read-only directory") {
            // Without write permission no new file can be created in the directory, though the
            // existing ones can still be read and compared.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            // A process with the capability CAP_DAC_OVERRIDE, such as root, passes over permission
            // bits, and the write would then succeed. The guard must stay in scope during the
            // write.
            WithoutDacOverride asAnOrdinaryUser;
            error = writer.write(run.record, run.statistics);
        } else if (seam == u"failed flush") {
            SyncWatch failing(writer.jsonPath(), true);
            error = writer.write(run.record, run.statistics);
        } else {
            FileSizeLimit limit(rlim_t(oldJson.size() * 2));
            error = writer.write(run.record, run.statistics);
        }
        // Put back before the checks, because a failed check returns at once and the temporary
        // directory could then not be removed. In the other two cases it makes no difference.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The message must name the file; what follows the colon depends on the kind of failure
        // and is left open.
        QVERIFY2(error.startsWith(QStringLiteral("Run record not written: ") + writer.jsonPath() + u':'),
                 qPrintable(error));
        QCOMPARE(error.count(u'\n'), 0);
        QCOMPARE(readAll(writer.jsonPath()), oldJson);
        // The CSV must stay old as well: a new table beside an old record would describe two
        // different states of the run.
        QCOMPARE(readAll(writer.csvPath()), oldCsv);
        QCOMPARE(
            strayFiles(dir.path(), {QFileInfo(writer.jsonPath()).fileName(), QFileInfo(writer.csvPath()).fileName()}),
            QStringList());
    }

    // Each write of a run's record is a new file, flushed to the disk under a
    // name of its own and then renamed over the old one: a reader holding the
    // old file keeps reading it whole, and a power cut leaves one or the other.
    void everyWriteIsFlushedThenRenamedIn()
    {
        QTemporaryDir dir;
        SampleRun run = sampleRun();
        RunRecordWriter writer(dir.path());
        QCOMPARE(writer.write(run.record, run.statistics), QString());
        for (int round = 1; round <= 3; ++round) {
            const QString json = writer.jsonPath();
            const QByteArray before = readAll(json);
            const quint64 oldInode = inodeOf(json);
            // Opened before the write for two reasons. It stands for a reader in the middle of the
            // old file, and it keeps the old inode in use, so the new file cannot be given the
            // same number and spoil the comparison below.
            QFile reader(json);
            QVERIFY(reader.open(QIODevice::ReadOnly));
            // Gives each round other content, so that the watch can tell this write's flush by its
            // bytes.
            run.record.addSetupChange(round, QStringLiteral("Loop"), QString::number(round));
            SyncWatch watch(json);
            QCOMPARE(writer.write(run.record, run.statistics), QString());
            const QByteArray after = readAll(json);
            // The write before the loop was the first, so round 1 is write 2.
            const QString where = QStringLiteral("write %1").arg(round + 1);
            QVERIFY2(after != before, qPrintable(where));
            QVERIFY2(inodeOf(json) != oldInode, qPrintable(where));
            // The open reader must still see the old content after the rename. Writing into the
            // existing file would change or cut what it reads.
            QVERIFY2(reader.readAll() == before, qPrintable(where));
            const std::vector<SyncWatch::Sync> synced = watch.of(after);
            QVERIFY2(synced.size() == 1, qPrintable(where));
            // The flushed file is the very one now found under the record's name, not a copy made
            // afterwards.
            QVERIFY2(synced.front().inode == inodeOf(json), qPrintable(where));
            // At the moment of the flush the name still led to the old file, which shows that the
            // rename came after it. In the opposite order a power cut could leave the name on
            // unwritten data.
            QVERIFY2(synced.front().nameInode == oldInode, qPrintable(where));
            QVERIFY2(watch.of(readAll(writer.csvPath())).size() == 1, qPrintable(where));
        }
    }

    void aDirectoryThatCannotBeMadeIsSaid()
    {
        QTemporaryDir dir;
        // A plain file stands where a directory is needed, so creating "runs/deeper" fails
        // whatever rights the test runs with.
        QFile blocker(dir.filePath(QStringLiteral("runs")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const SampleRun run = sampleRun();
        RunRecordWriter writer(dir.filePath(QStringLiteral("runs/deeper")));
        const QString error = writer.write(run.record, run.statistics);
        QCOMPARE(error,
                 QStringLiteral("Run record not written: %1: cannot create the directory").arg(writer.directory()));
    }

    // Runs a child that keeps writing, kills it, and checks that the files left behind are
    // complete and no older than the last write it reported.
    void killedDuringPeriodicWritesLeavesAWholeRecord()
    {
        QTemporaryDir dir;
        const QString json = dir.filePath(QStringLiteral("20240501-145130-bench3.json"));
        const QString csv = dir.filePath(QStringLiteral("20240501-145130-bench3.csv"));
        int lastSeen = 0;
        for (int round = 1; round <= 6; ++round) {
            QProcess child;
            child.start(QStringLiteral(RECORD_WRITER_CHILD), {QStringLiteral("--periodic"), dir.path()});
            QVERIFY(child.waitForStarted(30000));
            // Kill it after a different number of finished writes each round,
            // most likely in the middle of the next one.
            int finished = 0;
            // The child prints a number after finished writes. The inner loop takes in all
            // complete lines, so finished may already be beyond the round; 60 seconds without
            // output ends the wait and fails the check below.
            while (finished < round && child.waitForReadyRead(60000)) {
                while (child.canReadLine())
                    finished = child.readLine().trimmed().toInt();
            }
            QVERIFY2(finished >= round, child.readAllStandardError().constData());
            // On Unix this sends SIGKILL, which cannot be caught, so the child has no chance to
            // finish a file or tidy up.
            child.kill();
            // Waits until the process is gone, so that no write can take place while the files are
            // read.
            QVERIFY(child.waitForFinished(30000));

            const QByteArray written = readAll(json);
            const QStringList errors = schemaErrors(written);
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
            const int generation = QJsonDocument::fromJson(written)
                                       .object()
                                       .value(QStringLiteral("counters"))
                                       .toObject()
                                       .value(QStringLiteral("end"))
                                       .toObject()
                                       .value(QStringLiteral("nPassCount"))
                                       .toInt();
            // The child may have renamed the next record in before it could report it. After 3
            // reported writes the file may hold 3 or 4, but an older number would mean that a
            // finished write was lost.
            QVERIFY2(generation >= finished && generation <= finished + 1, qPrintable(QString::number(generation)));
            // A CSV cut off inside a line would lack its line end.
            QVERIFY(readAll(csv).endsWith("\r\n"));
            lastSeen = generation;
            // Each round is a new run: its first write finds the name taken.
            QFile::remove(json);
            QFile::remove(csv);
            // A killed child can leave a temporary file behind, which is allowed here. With no
            // names expected, strayFiles() lists whatever is left, and the next round starts with
            // an empty directory.
            for (const QString &stray : strayFiles(dir.path(), {}))
                QFile::remove(dir.filePath(stray));
        }
        // The sixth round waited for at least six writes, so a lower number would mean that the
        // rounds did not run as intended.
        QVERIFY(lastSeen >= 6);
    }
};

QTEST_GUILESS_MAIN(TestRunRecord)
#include "tst_runrecord.moc"
