// The idle cycle's driver on Qt's event loop, with handlers that stand in
// for exchanges: one that waits inside (dispatches events) or not, and wakes
// the driver for the next step or not.

#include "run/idledriver.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

class TestIdleDriver : public QObject {
    Q_OBJECT
private:
    // One wait of the event loop, as the program's loop makes it; a timer
    // ends it when no step brings the next.
    static void oneTurn()
    {
        QTimer end;
        end.setSingleShot(true);
        end.start(200);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

private Q_SLOTS:
    void stepsPerTurn_data()
    {
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("wakes");
        QTest::addColumn<int>("removedByStep"); // 0: never
        QTest::addColumn<int>("turnIntervalMs");
        QTest::addColumn<int>("stepMs"); // how long a step keeps the thread
        QTest::addColumn<int>("stepsPerTurn");

        const int hour = 3600 * 1000;
        QTest::newRow("waiting steps that wake follow each other")
            << true << true << 0 << hour << 0 << IdleDriver::kStepsPerTurn;
        QTest::newRow("a step that wakes without waiting gets a turn first") << false << true << 0 << hour << 0 << 1;
        QTest::newRow("a step that does not wake ends the turn") << true << false << 0 << hour << 0 << 1;
        QTest::newRow("a handler removed by its third step") << true << true << 3 << hour << 0 << 3;
        QTest::newRow("a step longer than the turn interval gets a turn after it") << true << true << 0 << 1 << 5 << 1;
    }

    void stepsPerTurn()
    {
        QFETCH(bool, waits);
        QFETCH(bool, wakes);
        QFETCH(int, removedByStep);
        QFETCH(int, turnIntervalMs);
        QFETCH(int, stepMs);
        QFETCH(int, stepsPerTurn);

        IdleDriver driver(turnIntervalMs);
        int steps = 0;
        bool waiting = false;
        driver.install([&] {
            if (waiting)
                return; // called again from the wait below, as an exchange's is
            ++steps;
            QTest::qSleep(stepMs);
            if (waits) {
                waiting = true;
                QTimer::singleShot(0, [] {});
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                waiting = false;
            }
            if (wakes)
                driver.wake();
            if (steps == removedByStep)
                driver.remove();
        });

        oneTurn();
        QCOMPARE(steps, stepsPerTurn);
        // The next turn goes on where the last one stopped.
        oneTurn();
        QCOMPARE(steps, removedByStep != 0 ? removedByStep : 2 * stepsPerTurn);
    }
};

QTEST_MAIN(TestIdleDriver)
#include "tst_idledriver.moc"
