/*
 * Fills a history with made-up runs and turns per-loop answers into lines of text that can be
 * compared. The writing side builds records with makeRecord, hands them to the store and stops at
 * the first outcome that differs from the expected one. The checking side formats LoopSummary
 * rows, and separately works out the same lines from the runs and loops tables, filtering and
 * summing in C++ rather than in SQL. Both lists share one line format and one sort, so a change to
 * either must be made in both.
 */
#include "byloopfixture.h"

#include "history/historystore.h"
#include "recordfixture.h"

#include <QJsonArray>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace {

// Gives an empty string when the outcome is the expected one. Outcomes appear as numbers, and the
// message starts blank for a first-format record, which has no runId.
QString write(HistoryStore &store, const QJsonObject &record, HistoryStore::Outcome expected)
{
    const HistoryStore::Result r = store.write(record);
    if (r.outcome != expected)
        return QStringLiteral("%1: outcome %2, expected %3 %4")
            .arg(record.value(QLatin1String("runId")).toString())
            .arg(int(r.outcome))
            .arg(int(expected))
            .arg(r.error);
    return QString();
}

// The day falls in November 2026, so a higher number is a newer run: on the mixed history a limit
// of 2 takes days 8 and 7.
RecordShape shape(const QString &runId, std::optional<QString> unit, QList<int> faulty, int day, bool batch)
{
    RecordShape s;
    s.runId = runId;
    s.unit = std::move(unit);
    s.faultyLoops = std::move(faulty);
    s.start = QDateTime(QDate(2026, 11, day), QTime(10, 0), Qt::UTC);
    s.batch = batch;
    return s;
}

} // namespace

QString writeMixedHistory(HistoryStore &store)
{
    using O = HistoryStore::Outcome;
    QString error;
    // Once error is set, later calls write nothing, so the first failure is the one returned.
    const auto add = [&](const QJsonObject &record, O expected = O::Written) {
        if (error.isEmpty())
            error = write(store, record, expected);
    };
    add(makeRecord(shape(QStringLiteral("r1"), QStringLiteral("A"), {5}, 1, true)));
    add(makeRecord(shape(QStringLiteral("r2"), QStringLiteral("A"), {5, 3}, 2, false)));
    // Written while running as unit B with loop 2 failing, then ended as unit
    // C with loop 5 failing; the early write arriving late changes nothing.
    RecordShape early = shape(QStringLiteral("r3"), QStringLiteral("B"), {2}, 3, false);
    early.ended = false;
    early.exchangesPerLoop = 4;
    add(makeRecord(early));
    add(makeRecord(shape(QStringLiteral("r3"), QStringLiteral("C"), {5}, 3, false)));
    add(makeRecord(early), O::Unchanged);
    add(makeRecord(shape(QStringLiteral("r4"), std::nullopt, {5}, 4, true)));
    // QString() is a unit that is present but blank, unlike the std::nullopt of r4, which gives no
    // unit at all.
    add(makeRecord(shape(QStringLiteral("r5"), QString(), {7}, 5, false)));
    // A verdict failed on loop 2 without an error.
    QJsonObject verdictOnly = makeRecord(shape(QStringLiteral("r6"), QStringLiteral("D"), {}, 6, true));
    // toArray() and toObject() give copies, so the changed row must go back into the array and the
    // array back into the record, or the edit is lost.
    QJsonArray loops = verdictOnly.value(QLatin1String("loops")).toArray();
    for (int i = 0; i < loops.size(); ++i) {
        QJsonObject row = loops.at(i).toObject();
        if (row.value(QLatin1String("label")).toString() == QLatin1String("2")) {
            row.insert(QStringLiteral("verdict"), QJsonObject{{QStringLiteral("passed"), false},
                                                              {QStringLiteral("reason"), QStringLiteral("fixture")}});
            loops.replace(i, row);
        }
    }
    verdictOnly.insert(QStringLiteral("loops"), loops);
    verdictOnly.insert(QStringLiteral("verdict"), QJsonObject{{QStringLiteral("passed"), false}});
    add(verdictOnly);
    RecordShape firstFormat = shape(QString(), QStringLiteral("A"), {}, 7, false);
    add(makeRecord(firstFormat));
    add(makeRecord(shape(QStringLiteral("r8"), QStringLiteral("B"), {5, 8}, 8, true)));
    return error;
}

QStringList byLoopLines(const std::vector<LoopSummary> &loops)
{
    QStringList lines;
    for (const LoopSummary &l : loops)
        lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(l.label)
                         .arg(l.runs)
                         .arg(l.exchanges)
                         .arg(l.errors)
                         .arg(l.unitsFailed));
    lines.sort();
    return lines;
}

QStringList plainByLoopLines(QSqlDatabase db, const RunFilter &filter, QString *error)
{
    // The runs: every one read, the filter applied here.
    QSqlQuery runs(db);
    // Newest first, because the limit below takes runs in this order; run_id settles equal start
    // times. The left join keeps a run that has no total row, and its errors then read as 0.
    if (!runs.exec(QStringLiteral("SELECT r.run_id, r.unit, r.start_utc, r.verdict_passed, t.errors FROM runs r"
                                  " LEFT JOIN loops t ON t.run_id = r.run_id AND t.label = 'total'"
                                  " ORDER BY r.start_utc DESC, r.run_id"))) {
        *error = runs.lastError().text();
        return {};
    }
    QMap<QString, QVariant> unitOf;
    int taken = 0;
    while (runs.next()) {
        const QVariant unit = runs.value(1);
        if (filter.unit && (unit.isNull() || unit.toString() != *filter.unit))
            continue;
        // Compared as text, which follows time only while both sides use the same timestamp
        // format.
        if (!filter.sinceUtc.isEmpty() && runs.value(2).toString() < filter.sinceUtc)
            continue;
        // A stored verdict outranks the errors: a run passed with 3 errors is not failed, while
        // one with 3 errors and no verdict is.
        const bool failed = runs.value(3).isNull() ? runs.value(4).toLongLong() > 0 : runs.value(3).toInt() == 0;
        if (filter.failedOnly && !failed)
            continue;
        // Tested after the filters, so only matching runs use up the limit; a limit of 0 takes
        // none.
        if (filter.limit && taken == *filter.limit)
            break;
        ++taken;
        unitOf.insert(runs.value(0).toString(), unit);
    }
    // Their loop rows, summed here.
    struct Sums {
        qint64 runs = 0, exchanges = 0, errors = 0;
        QSet<QString> unitsFailed;
    };
    QMap<QString, Sums> byLabel;
    QSqlQuery loops(db);
    if (!loops.exec(QStringLiteral("SELECT run_id, label, exchanges, errors, verdict_passed FROM loops"
                                   " WHERE label <> 'total'"))) {
        *error = loops.lastError().text();
        return {};
    }
    while (loops.next()) {
        const auto run = unitOf.constFind(loops.value(0).toString());
        if (run == unitOf.cend())
            continue;
        // Makes a zeroed entry the first time a label is seen, even for a loop without exchanges;
        // labels whose runs stay 0 are left out of the lines below.
        Sums &s = byLabel[loops.value(1).toString()];
        const bool ran = loops.value(2).toLongLong() > 0;
        s.runs += ran ? 1 : 0;
        s.exchanges += loops.value(2).toLongLong();
        s.errors += loops.value(3).toLongLong();
        // A loop without exchanges never counts as failed, whatever its verdict. The set counts a
        // unit once however many of its runs fail: unfiltered, loop 5 fails in r1, r2, r3, r4 and
        // r8 but gives 4, for A, C, B and "(no unit)".
        const bool failed =
            ran && (loops.value(4).isNull() ? loops.value(3).toLongLong() > 0 : loops.value(4).toInt() == 0);
        if (failed)
            s.unitsFailed.insert(run->isNull() ? QStringLiteral("(no unit)") : run->toString());
    }
    QStringList lines;
    for (auto it = byLabel.cbegin(); it != byLabel.cend(); ++it)
        if (it->runs > 0)
            lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(it.key())
                             .arg(it->runs)
                             .arg(it->exchanges)
                             .arg(it->errors)
                             .arg(it->unitsFailed.size()));
    // Sorted as text, so a label 12 comes before 2, just as in byLoopLines.
    lines.sort();
    return lines;
}
