// The screen saver stays off from the first Start on, through the session
// bus's org.freedesktop.ScreenSaver service: against a private dbus-daemon
// with a small stand-in service, and quietly nothing without one.

#include "engine/enginefixture.h"
#include "formfixture.h"

#include "app/screensaverinhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <atomic>

// Answers on its own thread, so the tool's blocking call can be served.
class ScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::atomic<int> inhibits{0};
    std::atomic<int> uninhibits{0};
    QString lastApplication;
public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &)
    {
        lastApplication = application;
        return uint(++inhibits) + 40;
    }
    void UnInhibit(uint cookie)
    {
        if (cookie == 41)
            ++uninhibits;
    }
};

class TestScreenSaver : public QObject {
    Q_OBJECT
private:
    QProcess m_daemon;
    QString m_address;
    QThread m_serviceThread;
    ScreenSaverStandIn *m_service = nullptr;

    // The stand-in service on the private bus, from the first call on.
    ScreenSaverStandIn *standIn()
    {
        if (m_service)
            return m_service;
        m_service = new ScreenSaverStandIn;
        m_service->moveToThread(&m_serviceThread);
        m_serviceThread.start();
        QDBusConnection serviceBus = QDBusConnection::connectToBus(m_address, QStringLiteral("service"));
        if (!serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), m_service,
                                       QDBusConnection::ExportAllSlots) ||
            !serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")))
            qFatal("the stand-in screen saver service could not register");
        return m_service;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_daemon.waitForReadyRead(10000));
        m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        // The window uses the session bus: point it at the private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
    }

    void cleanupTestCase()
    {
        m_serviceThread.quit();
        m_serviceThread.wait();
        delete m_service;
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    void nothingHappensWithoutTheService()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("quiet"));
        QVERIFY(bus.isConnected());
        ScreenSaverInhibitor inhibitor(bus);
        inhibitor.inhibit(QStringLiteral("vodrik2"), QStringLiteral("test"));
        QVERIFY(!inhibitor.active());
    }

    void startInhibitsOnceAndTheEndLifts()
    {
        standIn();
        const int before = m_service->inhibits.load();
        {
            FormFixture f;
            f.form->Str->setChecked(false);
            QCOMPARE(m_service->inhibits.load(), before); // not before the first Start
            f.startWithoutSwitching();
            QCOMPARE(m_service->inhibits.load(), before + 1);
            f.form->btnStop->click();
            f.form->btnStart->click();
            QCOMPARE(m_service->inhibits.load(), before + 1); // kept across Stop and Start
            QCOMPARE(m_service->uninhibits.load(), 0);
        }
        // The window is gone, as at the end of the program.
        QCOMPARE(m_service->uninhibits.load(), 1);
    }

    // The screen saver is the window's business: batch mode, or any front
    // end without the window, runs the engine alone, and that never asks.
    void engineAloneLeavesTheScreenSaverOn()
    {
        standIn();
        const int before = m_service->inhibits.load();
        {
            EngineFixture f;
            f.engine->start();
            QVERIFY(f.engine->snapshot().state == RunState::Running);
            f.engine->stop();
        }
        QCOMPARE(m_service->inhibits.load(), before);
    }
};

QTEST_MAIN(TestScreenSaver)
#include "tst_screensaver.moc"
