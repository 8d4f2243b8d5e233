// The idle cycle's driver on Qt's event loop, with handlers that stand in
// for exchanges: one that waits inside (dispatches events) or not, and wakes
// the driver for the next step or not; and the heartbeat's tick.

#include "run/idledriver.h"

#include <QAbstractEventDispatcher>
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
    // One step per turn of the event loop, whether the step waited inside
    // and whether it asked for the next: what came meanwhile is handled
    // before the next step.
    void oneStepPerTurn_data()
    {
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("wakes");
        QTest::newRow("a step that waits and wakes") << true << true;
        QTest::newRow("a step that wakes without waiting") << false << true;
        QTest::newRow("a step that waits and does not wake") << true << false;
    }

    void oneStepPerTurn()
    {
        QFETCH(bool, waits);
        QFETCH(bool, wakes);

        IdleDriver driver;
        int steps = 0;
        int handledBeforeStep = 0;
        bool waiting = false;
        bool posted = false;
        bool handled = false;
        driver.install([&] {
            if (waiting)
                return; // called again from the wait below, as an exchange's is
            ++steps;
            if (handled && !handledBeforeStep)
                handledBeforeStep = steps;
            if (waits) {
                waiting = true;
                QTimer::singleShot(0, [] {});
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                waiting = false;
            }
            // Something arrives as the step ends, like a key.
            if (!posted) {
                posted = true;
                QTimer::singleShot(0, [&handled] { handled = true; });
            }
            if (wakes)
                driver.wake();
        });

        oneTurn();
        QCOMPARE(steps, 1);
        oneTurn();
        QCOMPARE(steps, 2);
        QVERIFY(handled);
        QCOMPARE(handledBeforeStep, 2);
    }

    // The heartbeat's tick: what is pending is dispatched, and then no step
    // runs; with nothing pending, one step runs.
    void heartbeat_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("steps");
        QTest::newRow("an event pending: dispatched, no step") << true << 0;
        QTest::newRow("nothing pending: one step") << false << 1;
    }

    void heartbeat()
    {
        QFETCH(bool, pending);
        IdleDriver driver;
        // Nothing left over from the test's own setup.
        auto *dispatcher = QAbstractEventDispatcher::instance();
        for (int i = 0; i < 100 && dispatcher->processEvents(QEventLoop::AllEvents); ++i) {
        }
        int steps = 0;
        driver.install([&steps] { ++steps; });
        bool dispatched = false;
        if (pending)
            QMetaObject::invokeMethod(
                &driver, [&dispatched] { dispatched = true; }, Qt::QueuedConnection);
        driver.handleMessage();
        QCOMPARE(dispatched, pending);
        QTEST(steps, "steps");
    }
};

QTEST_MAIN(TestIdleDriver)
#include "tst_idledriver.moc"
