/*
 * Starts the simulator as a child process, waits for its ready line and takes the port's device
 * path from the text printed so far. That path doubles as the sign of success: it stays empty when
 * a step fails, and the failure text then says why. Start-up and pacing() share m_out, which
 * waitForOutput fills until the wanted text appears.
 */
#include "wiresimprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

WireSimProcess::WireSimProcess(const QStringList &extra)
{
    m_proc.setProgram(QStringLiteral(ZQXSIM_PATH));
    m_proc.setArguments(
        QStringList{QStringLiteral("--wire"), QStringLiteral("--wire-precise"), QStringLiteral("--quiet")} + extra);
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start();
    // The last 400 bytes of output go into the message, so the simulator's own words on the cause
    // are kept.
    if (!m_proc.waitForStarted(30000) || !waitForOutput("zqx-sim ready", 30000)) {
        m_failure = QStringLiteral("zqx-sim did not start: ") + QString::fromLocal8Bit(m_out.right(400));
        return;
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("test port COM1 -> (\\S+)")).match(QString::fromLocal8Bit(m_out));
    if (m.hasMatch())
        m_slavePath = m.captured(1);
    else
        m_failure = QStringLiteral("zqx-sim named no test port");
}

WireSimProcess::~WireSimProcess()
{
    // Asks the process to end first and kills it only after ten seconds; the last wait collects
    // it.
    m_proc.terminate();
    if (!m_proc.waitForFinished(10000)) {
        m_proc.kill();
        m_proc.waitForFinished();
    }
}

bool WireSimProcess::waitForOutput(const QByteArray &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_out.contains(text)) {
        if (deadline.hasExpired() || m_proc.state() == QProcess::NotRunning)
            return false;
        m_proc.waitForReadyRead(int(std::min<qint64>(100, deadline.remainingTime())));
        m_out += m_proc.readAllStandardOutput();
    }
    return true;
}

QJsonObject WireSimProcess::pacing()
{
    // Drops earlier output, so the wait cannot be satisfied by a previous answer.
    m_out.clear();
    m_proc.write("pacing\n");
    if (!waitForOutput(" writes", 10000))
        return {};
    QJsonObject o;
    const QString text = QString::fromLocal8Bit(m_out);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("pacing late p50 (\\d+) us, p99 (\\d+) us, max (\\d+) us over (\\d+) bytes"))
            .match(text);
    if (!m.hasMatch())
        return {};
    o.insert(QLatin1String("p50_us"), m.captured(1).toDouble());
    o.insert(QLatin1String("p99_us"), m.captured(2).toDouble());
    o.insert(QLatin1String("max_us"), m.captured(3).toDouble());
    o.insert(QLatin1String("bytes"), m.captured(4).toDouble());
    return o;
}
