/*
 * Carries bytes over a terminal line, either a new pseudo-terminal or a serial device. The two
 * open functions put the line into raw mode and hand its descriptors to a LinePort, which closes
 * them in its destructor. From then on the event loop drives it: incoming bytes go out as
 * received(), while send() queues bytes and flushOut() writes as many as the line takes, leaving
 * the rest to the write notifier.
 */
#include "lineport.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Where a descriptor is closed after an error, this text is built first, since close() may change
// errno.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Turns off the translation, flow control, echo and signal characters that would alter or swallow
// binary data, and sets 8N1.
void makeRaw(termios2 &t)
{
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool makeRaw(int fd)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    makeRaw(t);
    return ioctl(fd, TCSETS2, &t) == 0;
}
} // namespace

QString LinePort::Settings::text() const
{
    return QStringLiteral("%1 %2%3%4").arg(baud).arg(dataBits).arg(QLatin1Char(parity)).arg(stopBits);
}

LinePort::LinePort(int fd, int slave, QString path, Settings configured)
      : m_fd(fd), m_slave(slave), m_path(std::move(path)), m_configured(configured)
{
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &LinePort::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    // A line can be written to nearly all the time, so with an empty queue this notifier would
    // fire without end.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &LinePort::flushOut);
}

LinePort::~LinePort()
{
    // The notifiers go before the descriptors are closed, so that none is left watching a number
    // the system may hand out again.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_slave >= 0)
        ::close(m_slave);
}

std::unique_ptr<LinePort> LinePort::openPty(QString *error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(errnoText());
        if (master >= 0)
            ::close(master);
        return nullptr;
    }
    const char *name = ptsname(master);
    // Holding the slave end open keeps reads on the master from failing when the program at the
    // other end closes it, and lets settings() ask for the line's present state.
    const int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0 || !makeRaw(master) || !makeRaw(slave)) {
        *error = QStringLiteral("cannot set up the pseudo-terminal: %1").arg(errnoText());
        ::close(master);
        if (slave >= 0)
            ::close(slave);
        return nullptr;
    }
    return std::unique_ptr<LinePort>(new LinePort(master, slave, QString::fromLocal8Bit(name), {}));
}

std::unique_ptr<LinePort> LinePort::openDevice(const QString &path, int baud, char parity, QString *error)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, errnoText());
        return nullptr;
    }
    termios2 t{};
    bool ok = ioctl(fd, TCGETS2, &t) == 0;
    if (ok) {
        makeRaw(t);
        // PARENB alone means even parity, so any letter other than 'N' and 'O' gives even.
        if (parity != 'N')
            t.c_cflag |= PARENB | (parity == 'O' ? PARODD : 0);
        // Any rate, standard or not, through the arbitrary-rate call.
        t.c_cflag &= ~CBAUD;
        t.c_cflag |= BOTHER;
        t.c_ispeed = t.c_ospeed = speed_t(baud);
        ok = ioctl(fd, TCSETS2, &t) == 0;
    }
    if (!ok) {
        *error = QStringLiteral("cannot set %1 to %2 baud: %3").arg(path).arg(baud).arg(errnoText());
        ::close(fd);
        return nullptr;
    }
    // Throws away bytes still queued from before the new settings.
    ioctl(fd, TCFLSH, TCIOFLUSH);
    return std::unique_ptr<LinePort>(new LinePort(fd, -1, path, Settings{baud, 8, parity, 1}));
}

LinePort::Settings LinePort::settings() const
{
    // Without a slave end the answer is what openDevice() set; with one, it is read afresh, as the
    // program at the other end may change it.
    if (m_slave < 0)
        return m_configured;
    termios2 t{};
    if (ioctl(m_slave, TCGETS2, &t) != 0)
        return m_configured;
    Settings s;
    s.baud = int(t.c_ospeed);
    switch (t.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    s.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return s;
}

void LinePort::onReadable()
{
    char buf[4096];
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n > 0) {
        Q_EMIT received(QByteArray(buf, n));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // End of file or a hard error: stop watching rather than spin on it.
    m_readNotifier->setEnabled(false);
    Q_EMIT failed(n == 0 ? QStringLiteral("%1: the line was closed").arg(m_path)
                         : QStringLiteral("%1: read failed: %2").arg(m_path, errnoText()));
}

qsizetype LinePort::send(const QByteArray &bytes)
{
    // Gives back how many bytes were refused: with room for 10, a call with 25 queues the first 10
    // and returns 15. Room is measured before the flush, so space freed here helps the next call.
    const qsizetype room = kMaxQueued - m_out.size();
    const qsizetype take = qMin(room, bytes.size());
    m_out.append(bytes.constData(), take);
    flushOut();
    return bytes.size() - take;
}

void LinePort::flushOut()
{
    while (!m_out.isEmpty()) {
        const ssize_t n = ::write(m_fd, m_out.constData(), size_t(m_out.size()));
        if (n > 0) {
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // After a hard error the queue is dropped, which also turns the write notifier off below;
        // otherwise it could keep firing on a broken line.
        if (n < 0 && errno != EAGAIN) {
            const QString why = QStringLiteral("%1: write failed: %2").arg(m_path, errnoText());
            m_out.clear();
            Q_EMIT failed(why);
        }
        break;
    }
    m_writeNotifier->setEnabled(!m_out.isEmpty());
}
