#pragma once
// zqx-sim as the unit under test for one test: started on a program
// directory (it writes the ports it made into its Vodrik2.INI), with its
// exchange log there, and waited for until it says it is ready.

#include "support/programdir.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

class SimUnit {
public:
    // simPath: the built simulator; extra: fault and seed options.
    SimUnit(const QString &simPath, const ProgramDir &dir, const QStringList &extra = {}) : m_dir(dir)
    {
        m_sim.setProgram(simPath);
        m_sim.setArguments(QStringList{QStringLiteral("--settings"), dir.filePath(QStringLiteral("Vodrik2.INI")),
                                       QStringLiteral("--io-file"), dir.filePath(QStringLiteral("io.bin")),
                                       QStringLiteral("--exchange-log"), dir.filePath(QStringLiteral("exchange.log"))} +
                           extra);
        QObject::connect(&m_sim, &QProcess::readyReadStandardOutput,
                         [this] { m_out += m_sim.readAllStandardOutput(); });
        m_sim.start();
    }
    ~SimUnit()
    {
        m_sim.kill();
        m_sim.waitForFinished(5000);
    }
    SimUnit(const SimUnit &) = delete;
    SimUnit &operator=(const SimUnit &) = delete;

    // True once "zqx-sim ready" came within timeoutMs.
    bool waitReady(int timeoutMs)
    {
        QDeadlineTimer ready(timeoutMs);
        while (!m_out.contains("zqx-sim ready") && m_sim.state() != QProcess::NotRunning && !ready.hasExpired())
            QTest::qWait(50);
        return m_out.contains("zqx-sim ready");
    }
    const QByteArray &output() const { return m_out; }
    QProcess &process() { return m_sim; }
    // What the unit took in and did, one line an exchange after '#' headers.
    QByteArray exchangeLog() const { return m_dir.readFile(QStringLiteral("exchange.log")); }
    // Ends it as a terminal's SIGTERM would; true once it is gone.
    bool stop(int timeoutMs)
    {
        m_sim.terminate();
        return m_sim.waitForFinished(timeoutMs);
    }

private:
    const ProgramDir &m_dir;
    QProcess m_sim;
    QByteArray m_out;
};
