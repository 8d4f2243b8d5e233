// Start, Stop, Close and the idle-driven cycle, through the real port layer.

#include "formfixture.h"
#include "support/stderrcapture.h"
#include "support/operatordriver.h"
#include "support/runengineprobe.h"

#include "app/widgets/leddisplay.h"
#include "ports/testserialport.h"

#include "app/qtoperatorui.h"

#include <QKeyEvent>
#include <QTemporaryFile>
#include <QAbstractEventDispatcher>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

// Clicks the buttons and types into the boxes of a real TTestForm, then checks the effects from
// both ends: the engine's snapshot and the log on one side, the pseudo-terminals and their peer on
// the other. Each case builds its own FormFixture, so no counter, port or setting carries over to
// the next. RunEngineProbe reads what the form does not show, such as the idle handler, the timers
// and the port object. Exchanges go on only while events are processed, so cases wait with
// waitUntil(), waitForPasses() or runEventsFor() and never with a plain sleep.
class TestRunControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // At one exchange per 100 ms beat, 20 seconds would bring 200 passes at most, so asking for
    // 300 fails if the idle steps stop following each other directly.
    void startRunsExchangesBackToBack()
    {
        FormFixture f;
        f.form->Str->setChecked(false);
        QVERIFY(f.form->ledDisp2->caption().isEmpty());
        f.startWithoutSwitching();
        QVERIFY(f.ui.errors.isEmpty());
        // Far more than the 100 ms heartbeat alone could bring in this time.
        QVERIFY(f.waitForPasses(300, 20000));
        QCOMPARE(f.form->engine().snapshot().errors, 0);
        // Polled rather than read at once, because the caption is filled in when an idle step
        // ends, which may come after the pass count has already moved.
        QVERIFY(waitUntil([&] { return !f.form->ledDisp2->caption().isEmpty(); }));
        const QStringList log = f.logLines();
        // The first two lines are compared by position, so the port must be named before the baud
        // rate. The two save messages below may stand anywhere, but must match as whole lines,
        // trailing space included.
        QCOMPARE(log.mid(0, 2), (QStringList{QStringLiteral("Using Com Port 1"), QStringLiteral("Baud Set To 57600")}));
        QVERIFY(log.contains(QStringLiteral("Saving Current Config ")));
        QVERIFY(log.contains(QStringLiteral("Current Config Saved ")));
    }

    void controlStatesFollowStartAndStop()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        QVERIFY(!w.btnStop->isEnabled());
        f.startWithoutSwitching();
        QVERIFY(!w.btnStart->isEnabled() && w.btnStop->isEnabled());
        // The casts give the list one element type. Without them the mixed widget pointers could
        // not form an initializer list to loop over.
        for (QWidget *locked : {(QWidget *)w.cmbCOMMS, (QWidget *)w.cmbLPTPORT, (QWidget *)w.edtPPort,
                                (QWidget *)w.edt1, (QWidget *)w.chkUseLpt, (QWidget *)w.chkComm, (QWidget *)w.btnLast})
            QVERIFY2(!locked->isEnabled(), qPrintable(locked->objectName()));
        // These stay enabled because their settings may be changed in the middle of a run.
        for (QWidget *usable : {(QWidget *)w.cmbBAUD, (QWidget *)w.Str, (QWidget *)w.cmbLOOP, (QWidget *)w.chkAutoS})
            QVERIFY2(usable->isEnabled(), qPrintable(usable->objectName()));
        QVERIFY(w.engine().snapshot().state == RunState::Running);
        w.btnStop->click();
        QVERIFY(w.engine().snapshot().state != RunState::Running);
        // The state and the idle handler are separate facts. A handler left installed would still
        // be called each time the event loop is about to sleep, even though the state says
        // stopped.
        QVERIFY(!RunEngineProbe::idleHandlerInstalled(w.engine()));
        for (QWidget *unlocked :
             {(QWidget *)w.cmbCOMMS, (QWidget *)w.btnLast, (QWidget *)w.chkUseLpt, (QWidget *)w.btnStart})
            QVERIFY2(unlocked->isEnabled(), qPrintable(unlocked->objectName()));
        QVERIFY(RunEngineProbe::testCom(w.engine())->Open()); // Stop leaves the port open
    }

    void stopAndStartGoOnCounting()
    {
        FormFixture f;
        f.form->Str->setChecked(false);
        f.startWithoutSwitching();
        QVERIFY(f.waitForPasses(20));
        f.form->btnStop->click();
        // The count is read after Stop, so the 300 ms that follow must add nothing to it.
        const int passes = f.form->engine().snapshot().passes;
        runEventsFor(300);
        QCOMPARE(f.form->engine().snapshot().passes, passes); // no exchanges while stopped
        f.form->btnStart->click();
        // waitForPasses() takes a total, not an increment: if Stop came at 23 passes, this waits
        // for 43.
        QVERIFY(f.waitForPasses(passes + 20));
        // Every Start saves the configuration and logs the port afresh, so two Starts leave two of
        // each line, even though the port was never changed.
        QCOMPARE(f.logLines().count(QStringLiteral("Saving Current Config ")), 2);
        QCOMPARE(f.logLines().count(QStringLiteral("Using Com Port 1")), 2);
    }

    void baudChangeDuringARunReconfiguresThePort()
    {
        FormFixture f;
        f.form->Str->setChecked(false);
        f.startWithoutSwitching();
        QVERIFY(f.waitForPasses(5));
        QCOMPARE(f.testPty.slaveBaudRate(), 57600);
        f.form->cmbBAUD->setFocus();
        f.form->cmbBAUD->lineEdit()->selectAll();
        // Selecting the old text first makes the first key replace it. The box then passes through
        // 1, 19, 192, 1920 and 19200, and each text is applied as it appears.
        QTest::keyClicks(f.form->cmbBAUD->lineEdit(), QStringLiteral("19200"));
        QCOMPARE(f.testPty.slaveBaudRate(), 19200);
        // The whole-line match finds the rate set after the fourth key, which shows that the port
        // follows each keystroke and not just the finished number.
        QVERIFY(f.logLines().contains(QStringLiteral("Baud Set To 1920")));
        QVERIFY(f.ui.errors.isEmpty());
        // A new baseline is taken after the change, so the five further passes must have been made
        // at the new rate.
        const int passes = f.form->engine().snapshot().passes;
        QVERIFY(f.waitForPasses(passes + 5));
    }

    void emptiedBaudBoxGets9600Back()
    {
        FormFixture f;
        f.form->Str->setChecked(false);
        f.startWithoutSwitching();
        f.form->cmbBAUD->lineEdit()->selectAll();
        // With everything selected, one Backspace takes the box from its full text to empty in a
        // single change. The replacement is expected in both the box and the port as soon as the
        // key is handled, hence no wait.
        QTest::keyClick(f.form->cmbBAUD->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(f.form->cmbBAUD->currentText(), QStringLiteral("9600"));
        QCOMPARE(f.testPty.slaveBaudRate(), 9600);
    }

    void baudTextThatIsNoNumberIsReported()
    {
        FormFixture f;
        f.form->cmbBAUD->setEditText(QStringLiteral("abc"));
        f.startWithoutSwitching();
        QCOMPARE(f.ui.errors, QStringList{QStringLiteral("'abc' is not a valid integer value")});
        // The failed conversion leaves the form as during a run, with the boxes locked and Stop
        // enabled, but with no idle handler installed. Stop is what unlocks the boxes again.
        QVERIFY(!f.form->cmbCOMMS->isEnabled());
        QVERIFY(f.form->btnStop->isEnabled());
        QVERIFY(!RunEngineProbe::idleHandlerInstalled(f.form->engine()));
        f.form->btnStop->click();
        QVERIFY(f.form->cmbCOMMS->isEnabled());
    }

    void missingTestPortEndsTheProgramSilently()
    {
        FormFixture f;
        f.form->cmbCOMMS->setEditText(QStringLiteral("7"));
        f.startWithoutSwitching();
        QCOMPARE(f.ui.endedWith, 0);
        QVERIFY(f.ui.errors.isEmpty());
        QVERIFY(f.ui.messages.isEmpty());
        // The whole log is compared, so it also proves that Start gave up before saving the
        // configuration: neither save message may appear.
        QCOMPARE(f.logLines(), (QStringList{QStringLiteral("Using Com Port 7"), QStringLiteral("Baud Set To 57600")}));
        // Whoever started the program learns on standard error what was missing.
        QCOMPARE(f.ui.diagnostics.size(), 1);
        // Only the beginning is fixed, since the text in the parentheses depends on the machine.
        QVERIFY2(f.ui.diagnostics.first().startsWith(QStringLiteral("vodrik2: cannot open test port COM7 (")),
                 qPrintable(f.ui.diagnostics.first()));
    }

    void diagnosticGoesToStandardError()
    {
        StderrCapture capture;
        QVERIFY(capture.capturing());
        QtOperatorUi().diagnostic(QStringLiteral("vodrik2: cannot open test port COM7 (/dev/ttyS6): gone"));
        QCOMPARE(capture.take(), QByteArray("vodrik2: cannot open test port COM7 (/dev/ttyS6): gone\n"));
    }

    void closeReleasesThePortAndEnds()
    {
        FormFixture f;
        f.form->Str->setChecked(false);
        f.startWithoutSwitching();
        QVERIFY(f.waitForPasses(3));
        // The handle is fetched before Close so that the same trigger can be asked for afterwards.
        // Seeing it non-zero first is what gives the later zero its meaning.
        const quint16 trigger = RunEngineProbe::TESTHandle(f.form->engine());
        QVERIFY(RunEngineProbe::testCom(f.form->engine())->timerTriggerSerial(trigger) != 0);
        f.form->BitBtn1->click();
        QCOMPARE(f.ui.endedWith, 0);
        QCOMPARE(f.ui.endRequests, 1);
        // Released before the end: the trigger removed, receive reports off.
        QVERIFY(RunEngineProbe::bPortReleased(f.form->engine()));
        QCOMPARE(RunEngineProbe::testCom(f.form->engine())->timerTriggerSerial(trigger), quint64(0));
        QCOMPARE(RunEngineProbe::testCom(f.form->engine())->TriggerLength(), quint16(0));
        QVERIFY(!RunEngineProbe::idleHandlerInstalled(f.form->engine()));
    }

    void stopInsideAnExchangeEndsItsWait()
    {
        FormFixture f;
        f.form->Str->setChecked(false);
        // An empty answer keeps the peer silent, so the exchange stays in its wait and the click
        // 50 ms later lands inside it.
        f.peer.setRule([](const QByteArray &) { return QByteArray(); });
        f.startWithoutSwitching();
        QTimer::singleShot(50, f.form->btnStop, &QPushButton::click);
        QVERIFY(waitUntil([&] { return f.form->engine().snapshot().state != RunState::Running; }));
        // The idle step that ran the exchange finished: it showed the counters
        // (blank until an idle step ends) and left the cycle ready.
        QVERIFY(waitUntil([&] { return f.form->ledDisp1->caption() == QLatin1String("0"); }));
        QCOMPARE(f.form->ledDisp2->caption(), QStringLiteral("0"));
        QVERIFY(RunEngineProbe::bLoopActive(f.form->engine()));
        // Stop removed the timer trigger under the wait: nothing is counted.
        runEventsFor(600);
        QCOMPARE(f.form->engine().snapshot().errors, 0);
        // The peer echoes again, so passes after the second Start show that the interrupted
        // exchange left nothing behind that blocks the cycle.
        f.peer.setRule([](const QByteArray &bytes) { return bytes; });
        f.form->btnStart->click();
        QVERIFY(f.waitForPasses(5));
    }

    // Start, baud keystrokes, Stop and Start again on the same COM number
    // reconfigure the open port; only another device is opened anew.
    void reconfiguresThePortInPlace()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        w.Str->setChecked(false);
        f.startWithoutSwitching();
        QVERIFY(f.waitForPasses(5));
        QCOMPARE(RunEngineProbe::testCom(w.engine())->openings(), quint64(1));
        QLineEdit *baud = w.cmbBAUD->lineEdit();
        // End and Backspace turn 57600 into 5760, and typing 0 restores it. Both rates must reach
        // the line, while openings() still reads 1 further down.
        QTest::keyClick(baud, Qt::Key_End);
        QTest::keyClick(baud, Qt::Key_Backspace);
        QCOMPARE(f.testPty.slaveBaudRate(), 5760);
        QTest::keyClick(baud, Qt::Key_0);
        QCOMPARE(f.testPty.slaveBaudRate(), 57600);
        w.btnStop->click();
        w.btnStart->click();
        QVERIFY(f.waitForPasses(w.engine().snapshot().passes + 5));
        QCOMPARE(RunEngineProbe::testCom(w.engine())->openings(), quint64(1));
        QVERIFY(RunEngineProbe::testCom(w.engine())->Open());

        // The COM box is locked during a run, so Stop has to come before the edit.
        w.btnStop->click();
        w.cmbCOMMS->lineEdit()->selectAll();
        QTest::keyClicks(w.cmbCOMMS->lineEdit(), QStringLiteral("2"));
        w.btnStart->click();
        w.btnStop->click();
        QCOMPARE(RunEngineProbe::testCom(w.engine())->openings(), quint64(2));
        // devicePath() comes without the leading "/dev/", which is added back here to compare it
        // with the pseudo-terminal that serves as COM2.
        QCOMPARE(QStringLiteral("/dev/") + RunEngineProbe::testCom(w.engine())->devicePath(), f.loopPty.slavePath());
        QVERIFY(f.ui.errors.isEmpty());
    }

    // Loop switches through the loop port, each pausing 200 ms plus a
    // LoopWait of 400 ms, longer than an exchange's span: a healthy loop
    // counts no error, whether the switch came between two exchanges or
    // inside one's wait.
    void loopSwitchPausesCountNoErrors()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        stepLoopsThroughLoopPort(w, QStringLiteral(".1"), 400);
        w.btnStart->click();
        // Both conditions must hold before the errors are read, so a count of zero is judged over
        // at least 50 passes. The 60 second limit leaves room for pauses of 600 ms per switch.
        QVERIFY(waitUntil([&] { return w.edtp->text().toInt() >= 5 && w.engine().snapshot().passes >= 50; }, 60000));
        w.btnStop->click();
        QVERIFY(f.ui.errors.isEmpty());
        QVERIFY(f.ui.messages.isEmpty());
        QCOMPARE(w.engine().snapshot().errors, 0);
    }

    void displayModeSwitch()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        // isVisibleTo() tells whether a widget would show if the form were shown, so the check
        // works although the form has not been put on screen here.
        QVERIFY(w.edtSTX->isVisibleTo(&w));
        QVERIFY(!w.cell(QStringLiteral("edtTX"), 1)->isVisibleTo(&w));
        // Puts a character in one cell so that its clearing by the switch to single characters can
        // be seen below.
        w.cell(QStringLiteral("edtR"), 5)->setText(QStringLiteral("Q"));
        w.Str->setChecked(false);
        QVERIFY(!w.edtSTX->isVisibleTo(&w));
        for (int n = 1; n <= 26; ++n) {
            QVERIFY(w.cell(QStringLiteral("edtTX"), n)->isVisibleTo(&w));
            QVERIFY(w.cell(QStringLiteral("edtR"), n)->isVisibleTo(&w));
        }
        QCOMPARE(w.cell(QStringLiteral("edtR"), 5)->text(), QString());
        QVERIFY(RunEngineProbe::tmr2(w.engine())->isActive()); // any display-mode change starts the loop step timer
        w.edtSTX->setText(QStringLiteral("kept"));
        w.Str->setChecked(true);
        QCOMPARE(w.edtSTX->text(), QStringLiteral("kept"));
    }

    // Space typed on "Send String" as an exchange ends is handled before the
    // next exchange begins, which then goes the new way: each of a few such
    // keys switches the very next exchange.
    void keyBetweenTwoExchangesComesFirst()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        w.Str->setChecked(false);
        // Keys posted to the window only reach the check box if the window is active and the box
        // has the focus.
        QVERIFY(shownActive(w));
        f.startWithoutSwitching();
        QVERIFY(f.waitForPasses(3));
        w.Str->setFocus();
        // Four keys need five recorded exchanges: the first gives the starting mode, and each
        // later one is compared with the one before it.
        constexpr int kKeys = 4;
        std::vector<ExchangeMode> modes;
        // The keys are posted from within the signal, exactly between two exchanges. They are
        // queued, not handled on the spot, and so test whether the engine lets pending events
        // through before it sends again. The fifth record posts no key. The event queue takes
        // ownership of the posted events, hence the plain new.
        connect(&w.engine(), &RunEngine::exchangeFinished, this, [&](const ExchangeRecord &r) {
            modes.push_back(r.mode);
            if (modes.size() > kKeys)
                return;
            // The key comes through the window system, like the operator's.
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(w.windowHandle(),
                                            new QKeyEvent(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
        });
        QVERIFY(waitUntil([&] { return modes.size() > kKeys; }, 20000));
        w.btnStop->click();
        QVERIFY2(f.ui.errors.isEmpty(), qPrintable(f.ui.errors.join(u'\n')));
        for (int i = 1; i <= kKeys; ++i)
            QVERIFY2(modes.at(i) != modes.at(i - 1), qPrintable(QStringLiteral("exchange %1 went the old way").arg(i)));
    }

    void loopNotSetMeansNoExchanges()
    {
        FormFixture f;
        f.form->Str->setChecked(false);
        f.startWithoutSwitching();
        QVERIFY(f.waitForPasses(1));
        // The test runs between the engine's steps: no exchange is under way.
        RunEngineProbe::setLoopSet(f.form->engine(), false);
        // Both baselines are taken after the flag is cleared, so passes made before do not blur
        // the comparison.
        const int passes = f.form->engine().snapshot().passes;
        const qint64 sent = f.peer.receivedCount();
        // Each time the thread is about to sleep the installed idle step
        // runs, and the heartbeat wakes it: five beats and as many steps at
        // least, none of them sends.
        QVERIFY(RunEngineProbe::idleHandlerInstalled(f.form->engine()));
        QSignalSpy beats(RunEngineProbe::tmr1(f.form->engine()), &QTimer::timeout);
        QSignalSpy steps(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock);
        QVERIFY(waitUntil([&] { return beats.count() >= 5 && steps.count() >= 5; }));
        QVERIFY(RunEngineProbe::idleHandlerInstalled(f.form->engine()));
        // The peer's byte count is evidence independent of the engine's own counters: a byte sent
        // without a pass being counted would still show up here.
        QCOMPARE(f.peer.receivedCount(), sent);
        QCOMPARE(f.form->engine().snapshot().passes, passes);
    }
};

// Supplies main() with an application object. The moc output has to be included below it because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestRunControl)
#include "tst_runcontrol.moc"
