// vodrik-bench-settings: the cost of one SaveRegistry, the nine string writes
// the window makes at every Start and at every baud keystroke during a run,
// each of them durable on return.
//
//   vodrik-bench-settings [--saves N] [--dir DIR]
//       N saves per case (default 200) into a fresh Vodrik2.INI under DIR
//       (default: the system's temporary directory; put it on the disk the
//       tool lives on, since the figure is mostly that disk's flush time)
//   vodrik-bench-settings --smoke
//       three saves per case and a read-back: shows that it builds and runs;
//       times nothing
//
// Cases: "unchanged", the same setup saved again (a Start with nothing
// changed); "baud typed", the baud rate differs from the last save (a
// keystroke in "Baud Rate :" during a run).

#include "settings/tinireg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Setup {
    QString baud = QStringLiteral("57600");
};

// The calls SaveRegistry makes, in its order.
void saveRegistry(TIniReg &store, const QString &dir, const Setup &setup)
{
    store.setIsIni(true);
    store.setPath(dir);
    store.setKey(QStringLiteral("Vodrik2"));
    store.setSubKey(QStringLiteral("MAIN"));
    store.WriteString(QStringLiteral("Baud"), setup.baud);
    store.WriteString(QStringLiteral("ComP"), QStringLiteral("1"));
    store.WriteString(QStringLiteral("LPort"), QStringLiteral("1"));
    store.WriteString(QStringLiteral("PPort"), QString());
    store.WriteString(QStringLiteral("Loop"), QStringLiteral("1"));
    store.WriteString(QStringLiteral("UseComm"), QStringLiteral("N"));
    store.WriteString(QStringLiteral("AutoLoop"), QStringLiteral("N"));
    store.WriteString(QStringLiteral("SendString"), QStringLiteral("Y"));
    store.WriteString(QStringLiteral("DoLoop"), QStringLiteral("Y"));
}

struct Figures {
    double medianMs = 0;
    double meanMs = 0;
    double maxMs = 0;
};

Figures timeSaves(const QString &dir, int saves, bool changeBaud)
{
    TIniReg store(nullptr);
    Setup setup;
    saveRegistry(store, dir, setup); // the file as a first Start leaves it
    std::vector<double> ms;
    ms.reserve(size_t(saves));
    for (int i = 0; i < saves; ++i) {
        if (changeBaud)
            setup.baud = i % 2 ? QStringLiteral("19200") : QStringLiteral("9600");
        QElapsedTimer timer;
        timer.start();
        saveRegistry(store, dir, setup);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    Figures f;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.medianMs = ms[ms.size() / 2];
    f.maxMs = ms.back();
    for (double v : ms)
        f.meanMs += v / double(ms.size());
    return f;
}

bool readsBack(const QString &dir, const QString &baud)
{
    TIniReg store(nullptr);
    store.setIsIni(true);
    store.setPath(dir);
    store.setKey(QStringLiteral("Vodrik2"));
    store.setSubKey(QStringLiteral("MAIN"));
    return store.ReadString(QStringLiteral("Baud"), QString()) == baud &&
           store.ReadString(QStringLiteral("DoLoop"), QString()) == QStringLiteral("Y");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int saves = 200;
    bool smoke = false;
    QString parent;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--smoke"))
            smoke = true;
        else if (args[i] == QLatin1String("--saves") && i + 1 < args.size())
            saves = args[++i].toInt();
        else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            parent = args[++i];
        else {
            std::fprintf(stderr, "usage: vodrik-bench-settings [--saves N] [--dir DIR] | --smoke\n");
            return 2;
        }
    }
    if (smoke)
        saves = 3;

    bool ok = true;
    std::printf("%-12s %8s %8s %8s   (ms per SaveRegistry, %d saves)\n", "case", "median", "mean", "max", saves);
    for (const bool changeBaud : {false, true}) {
        QTemporaryDir tmp =
            parent.isEmpty() ? QTemporaryDir() : QTemporaryDir(parent + QStringLiteral("/settings-XXXXXX"));
        if (!tmp.isValid()) {
            std::fprintf(stderr, "cannot make a directory for the settings file\n");
            return 1;
        }
        const QString dir = tmp.path() + u'/';
        // The PORTS section the bench's mapping puts first, as in the field.
        QFile ports(dir + QStringLiteral("Vodrik2.INI"));
        if (!ports.open(QIODevice::WriteOnly) || ports.write("[PORTS]\nCOM1=/dev/ttyS0\nCOM2=/dev/ttyS1\n\n") < 0)
            return 1;
        ports.close();
        const Figures f = timeSaves(dir, saves, changeBaud);
        const QString lastBaud =
            changeBaud ? (saves % 2 ? QStringLiteral("9600") : QStringLiteral("19200")) : QStringLiteral("57600");
        ok = ok && readsBack(dir, lastBaud);
        if (!smoke)
            std::printf("%-12s %8.3f %8.3f %8.3f\n", changeBaud ? "baud typed" : "unchanged", f.medianMs, f.meanMs,
                        f.maxMs);
    }
    std::printf(ok ? "settings: saves read back\n" : "settings: FAILED, a save did not read back\n");
    return ok ? 0 : 1;
}
