// A run against the last one on the same kind of machine: a lane whose share
// of the bare loop fell by more than its own spread is named, one that moved
// within its spread is not, and a run on another kind of machine is no
// measure.

#include "history.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds one run's figures under flattened dotted keys, as the comparison reads them. The bare
// loop stays at 400 with a spread of 398 to 402, so the wire lane's share moves only with the
// tool's numbers: 380 is 0.95 of the bare loop, 340 is 0.85. The ratio figures are given apart
// from these, so a row can move one lane and leave the other alone.
QJsonObject figures(double toolMedian, double toolMin, double toolMax, double ratioMedian, double ratioMin,
                    double ratioMax)
{
    return QJsonObject{
        {QStringLiteral("wire.single_9600.tool_lane.per_second_median"), toolMedian},
        {QStringLiteral("wire.single_9600.tool_lane.per_second.median"), toolMedian},
        {QStringLiteral("wire.single_9600.tool_lane.per_second.min"), toolMin},
        {QStringLiteral("wire.single_9600.tool_lane.per_second.max"), toolMax},
        {QStringLiteral("wire.single_9600.bare.per_second_median"), 400.0},
        {QStringLiteral("wire.single_9600.bare.per_second.median"), 400.0},
        {QStringLiteral("wire.single_9600.bare.per_second.min"), 398.0},
        {QStringLiteral("wire.single_9600.bare.per_second.max"), 402.0},
        {QStringLiteral("rate.ratio_single.median"), ratioMedian},
        {QStringLiteral("rate.ratio_single.min"), ratioMin},
        {QStringLiteral("rate.ratio_single.max"), ratioMax},
    };
}

// Keeps the order of the lanes, so the comparison with the expected list is sensitive to order as
// well as to names.
QStringList laneNames(const std::vector<SlowerLane> &lanes)
{
    QStringList names;
    for (const SlowerLane &l : lanes)
        names << l.lane;
    return names;
}

} // namespace

class TestBenchHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slowerLanes_data()
    {
        QTest::addColumn<QJsonObject>("before");
        QTest::addColumn<QJsonObject>("now");
        QTest::addColumn<QStringList>("slower");
        const QJsonObject base = figures(380, 376, 384, 0.90, 0.88, 0.92);
        QTest::newRow("the same") << base << base << QStringList{};
        // The median share drops from 0.95 to 0.9375, but the new range of 370 to 384 still
        // overlaps the earlier 376 to 384. The ratio's range of 0.86 to 0.93 likewise still holds
        // the old median of 0.90.
        QTest::newRow("within the spread") << base << figures(375, 370, 384, 0.89, 0.86, 0.93) << QStringList{};
        // The new maximum of 342 lies below the earlier minimum of 376, while the ratio is
        // unchanged, so one lane alone may be named.
        QTest::newRow("the wire lane fell beyond it")
            << base << figures(340, 338, 342, 0.90, 0.88, 0.92) << QStringList{QStringLiteral("wire.single_9600")};
        QTest::newRow("the rate part's share fell beyond it")
            << base << figures(380, 376, 384, 0.80, 0.79, 0.81) << QStringList{QStringLiteral("rate.ratio_single")};
        QTest::newRow("faster is no finding") << base << figures(400, 398, 402, 0.99, 0.98, 1.0) << QStringList{};
        QTest::newRow("not measured before") << QJsonObject{} << base << QStringList{};
    }
    void slowerLanes()
    {
        QFETCH(QJsonObject, before);
        QFETCH(QJsonObject, now);
        // The leading :: is needed because the slot of the same name hides the free function
        // inside this class.
        QTEST(laneNames(::slowerLanes(before, now)), "slower");
    }

    void comparesWithTheLastRunOnTheSameKindOfMachine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.jsonl"));
        const QJsonObject here{{QStringLiteral("cores"), 2}, {QStringLiteral("cpu"), QStringLiteral("AMD EPYC")}};
        const QJsonObject other{{QStringLiteral("cores"), 8}, {QStringLiteral("cpu"), QStringLiteral("AMD EPYC")}};
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One compact JSON object per line, oldest first. The last line is from the machine with 8
        // cores, so the search has to pass over it, and it must then stop at b2 and not go on to
        // a1.
        for (const auto &[commit, machine] : {std::pair{"a1", here}, std::pair{"b2", here}, std::pair{"c3", other}})
            file.write(QJsonDocument(QJsonObject{{QStringLiteral("commit"), QLatin1String(commit)},
                                                 {QStringLiteral("machine"), machine}})
                           .toJson(QJsonDocument::Compact) +
                       '\n');
        // Closing writes out the buffered lines before the lookup opens the file by its path.
        file.close();
        QCOMPARE(lastEntryOnThisKindOfMachine(path, here).value(QStringLiteral("commit")).toString(),
                 QStringLiteral("b2"));
        const QJsonObject unknown{{QStringLiteral("cores"), 4}, {QStringLiteral("cpu"), QStringLiteral("x")}};
        QVERIFY(lastEntryOnThisKindOfMachine(path, unknown).isEmpty());
        QVERIFY(slowerLanesText({}, {}).contains(QStringLiteral("no earlier run")));
    }
};

QTEST_GUILESS_MAIN(TestBenchHistory)
#include "tst_benchhistory.moc"
