// Who holds a serial device: the lock file's process when it is alive, else
// the processes that have the device open, as /proc shows them.

#include "ports/portholder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A process of the fake /proc: its command, and the files it has open.
void fakeProcess(const QString &procRoot, int pid, const QByteArray &command, const QStringList &open)
{
    writeFile(QStringLiteral("%1/%2/comm").arg(procRoot).arg(pid), command + '\n');
    QVERIFY(QDir().mkpath(QStringLiteral("%1/%2/fd").arg(procRoot).arg(pid)));
    int fd = 3;
    for (const QString &target : open)
        QVERIFY(QFile::link(target, QStringLiteral("%1/%2/fd/%3").arg(procRoot).arg(pid).arg(fd++)));
}
} // namespace

class TestPortHolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void named_data()
    {
        QTest::addColumn<QByteArray>("lock"); // the lock file's text; empty: none
        QTest::addColumn<QString>("expected");
        QTest::newRow("a live lock with its program")
            << QByteArray("4242\npicocom\nbench\n") << u"held by process 4242 (picocom)"_qs;
        QTest::newRow("a live lock, UUCP style") << QByteArray("      4242\n") << u"held by process 4242 (minicom)"_qs;
        QTest::newRow("a stale lock: the open files")
            << QByteArray("999\nold\n") << u"held by processes 777 (cat), 778 (dd)"_qs;
        QTest::newRow("no lock: the open files") << QByteArray() << u"held by processes 777 (cat), 778 (dd)"_qs;
        QTest::newRow("a lock of no number") << QByteArray("x\n") << u"held by processes 777 (cat), 778 (dd)"_qs;
    }
    void named()
    {
        QFETCH(QByteArray, lock);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString device = dir.filePath(u"dev/ttyUSB0"_qs);
        writeFile(device, {});
        const QString other = dir.filePath(u"dev/ttyUSB1"_qs);
        writeFile(other, {});
        const QString proc = dir.filePath(u"proc"_qs);
        fakeProcess(proc, 4242, "minicom", {other});
        fakeProcess(proc, 777, "cat", {other, device});
        fakeProcess(proc, 778, "dd", {device});
        const QString locks = dir.filePath(u"lock"_qs);
        QVERIFY(QDir().mkpath(locks));
        // The lock is named after the device's path (below /dev, where a
        // device is), its slashes as underscores.
        const QString lockName = u"LCK.."_qs + QString(device).replace(u'/', u'_');
        if (!lock.isEmpty())
            writeFile(QDir(locks).filePath(lockName), lock);
        QCOMPARE(portHolder(device, {dir.filePath(u"none"_qs), locks}, proc), expected);
        // A device nobody has open: nobody named.
        QCOMPARE(portHolder(dir.filePath(u"dev/ttyS0"_qs), {locks}, proc), QString());
    }

    // The real /proc: a process that has the device open as its input.
    void aProcessHoldingTheDevice()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString device = dir.filePath(u"ttyFake"_qs);
        writeFile(device, {});
        QProcess holder;
        holder.setStandardInputFile(device);
        holder.start(u"sleep"_qs, {u"60"_qs});
        QVERIFY(holder.waitForStarted());
        const qint64 pid = holder.processId();
        const QString named = portHolder(device);
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(named, QStringLiteral("held by process %1 (sleep)").arg(pid));
    }
};

QTEST_GUILESS_MAIN(TestPortHolder)
#include "tst_portholder.moc"
