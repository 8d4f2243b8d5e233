/*
 * Opens the line raw, then writes one fixed block and reads back as many bytes, again and again
 * until the time is up. An exchange counts only when its echo matches byte for byte, and the next
 * one starts after that, so no more than one block is on its way. A failed or wrong echo ends the
 * loop with ok false, yet the count and times so far are still returned.
 */
#include "bareloop.h"

#include "benchclock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

bool transfer(int fd, const std::vector<char> &out, std::vector<char> &in)
{
    // A call may take only part of the block, so done marks where the next one goes on; an
    // interrupted call is simply repeated.
    for (size_t done = 0; done < out.size();) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    for (size_t got = 0; got < in.size();) {
        const ssize_t n = ::read(fd, in.data() + got, in.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    // The comparison runs over the length of out, so in must have the same size.
    return std::memcmp(out.data(), in.data(), out.size()) == 0;
}

speed_t standardSpeed(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

} // namespace

BareLoopResult runBareLoop(const QString &slavePath, int blockSize, double seconds, int baud,
                           const std::function<void(std::int64_t nowNs)> &beforeEach)
{
    BareLoopResult result;
    const int fd = ::open(slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return result;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    // A rate missing from the table comes back as B0, which termios takes as a hang-up, so the
    // line then keeps its rate.
    if (baud > 0 && standardSpeed(baud) != B0) {
        cfsetispeed(&t, standardSpeed(baud));
        cfsetospeed(&t, standardSpeed(baud));
    }
    tcsetattr(fd, TCSANOW, &t);
    // A byte left over from earlier use would shift the echo and fail the first comparison.
    tcflush(fd, TCIOFLUSH);

    std::vector<char> out(static_cast<size_t>(blockSize));
    // Values run from 51 to 127 and repeat after 77 bytes: byte 76 is 127, byte 77 is 51 again.
    for (int i = 0; i < blockSize; ++i)
        out[size_t(i)] = char(51 + i % 77);
    std::vector<char> in(static_cast<size_t>(blockSize));

    const std::int64_t endNs = bench::monotonicNs() + std::int64_t(seconds * 1e9);
    const bench::CpuTime cpu0 = bench::processCpu();
    const std::int64_t t0 = bench::monotonicNs();
    std::int64_t now = t0;
    result.ok = true;
    while (now < endNs) {
        if (beforeEach)
            beforeEach(now);
        if (!transfer(fd, out, in)) {
            result.ok = false;
            break;
        }
        ++result.exchanges;
        now = bench::monotonicNs();
    }
    // now was last read after a good exchange, so a failed one adds nothing to seconds, though its
    // CPU time is counted.
    result.seconds = double(now - t0) / 1e9;
    result.cpuSeconds = bench::processCpu().total() - cpu0.total();
    ::close(fd);
    return result;
}
