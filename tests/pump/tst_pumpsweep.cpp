// The pump panel's baud sweep on its own: rounds counted per poll, the step
// up or down once they are done, the setup read as it stands at that moment.

#include "core/errors.h"
#include "run/pumpsweep.h"
#include "support/scriptedsetup.h"

#include <QTest>

#include <limits>

namespace {
// The setup as the window gives it: texts as typed.
struct TypedSweepSetup : ScriptedSetup {
    QString rounds, rate, stepText;
    SetupNumber sweepLoops() const override { return SetupNumber::typed(rounds); }
    SetupNumber pumpBaud() const override { return SetupNumber::typed(rate); }
    SetupNumber sweepStep() const override { return SetupNumber::typed(stepText); }
};
} // namespace

class TestPumpSweep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stepsOnceTheRoundsAreDone_data()
    {
        QTest::addColumn<int>("rounds");
        QTest::addColumn<bool>("increase");
        QTest::addColumn<QList<int>>("rates"); // after each of six polls, 0 for none
        QTest::newRow("every poll, up") << 1 << true << QList<int>{5795, 5803, 5811, 5819, 5827, 5835};
        QTest::newRow("every third poll, down") << 3 << false << QList<int>{0, 0, 5779, 0, 0, 5771};
        // No round count reached is below one: every poll steps.
        QTest::newRow("zero rounds") << 0 << true << QList<int>{5795, 5803, 5811, 5819, 5827, 5835};
    }
    void stepsOnceTheRoundsAreDone()
    {
        QFETCH(int, rounds);
        QFETCH(bool, increase);
        QFETCH(QList<int>, rates);
        ScriptedSetup setup;
        setup.sweepRounds = rounds;
        setup.increase = increase;
        PumpSweep sweep;
        QList<int> seen;
        for (int poll = 0; poll < rates.size(); ++poll) {
            const auto next = sweep.afterPoll(setup);
            seen << (next ? *next : 0);
            if (next)
                setup.pumpRate = *next; // the front end shows it; its setup answers it
        }
        QCOMPARE(seen, rates);
    }

    // The setup is read when a round ends: a rate or step typed meanwhile
    // is the one used; the count starts again at the window's creation.
    void readsTheSetupAsItStands()
    {
        ScriptedSetup setup;
        setup.sweepRounds = 2;
        setup.increase = true;
        PumpSweep sweep;
        QVERIFY(!sweep.afterPoll(setup));
        setup.pumpRate = 9600;
        setup.step = 100;
        QCOMPARE(sweep.afterPoll(setup), std::optional<std::int32_t>(9700));
        QVERIFY(!sweep.afterPoll(setup));
        sweep.restart();
        QVERIFY(!sweep.afterPoll(setup));
        QCOMPARE(sweep.afterPoll(setup), std::optional<std::int32_t>(9700));
    }

    void typedTextThatIsNoNumberRaises()
    {
        TypedSweepSetup setup;
        setup.rounds = QStringLiteral("1");
        setup.rate = QStringLiteral("fast");
        setup.stepText = QStringLiteral("8");
        PumpSweep sweep;
        try {
            sweep.afterPoll(setup);
            QFAIL("no error for a rate that is no number");
        } catch (const EConvertError &e) {
            QCOMPARE(e.message(), QStringLiteral("'fast' is not a valid integer value"));
        }
        setup.rate = QStringLiteral("2147483647");
        setup.increase = true;
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, sweep.afterPoll(setup));
    }
};

QTEST_GUILESS_MAIN(TestPumpSweep)
#include "tst_pumpsweep.moc"
