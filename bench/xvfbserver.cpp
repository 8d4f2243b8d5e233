/*
 * Starts an Xvfb process and waits for it to print its display number, from which the display name
 * is made. That name stays empty if the program is missing, does not start or prints no number,
 * and the failure text then gives the reason. The destructor ends the server, so clients have to
 * be gone before the object is.
 */
#include "xvfbserver.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

XvfbServer::XvfbServer()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_failure = QStringLiteral("Xvfb is not installed");
        return;
    }
    // -displayfd: the server takes the first free display and writes its
    // number to our end of its standard output once it accepts clients.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x1024x24")});
    if (!m_server.waitForStarted(10000)) {
        m_failure = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray out;
    const QDeadlineTimer deadline(30000);
    // The number may arrive in pieces, so reading goes on to the newline. It ends early if the
    // server exits or 30 seconds pass.
    while (!out.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        out += m_server.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    // Empty output also ends up here, as it does not convert to a number.
    if (!ok) {
        m_failure = QStringLiteral("Xvfb gave no display number");
        return;
    }
    m_display = QStringLiteral(":%1").arg(number);
}

XvfbServer::~XvfbServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}
