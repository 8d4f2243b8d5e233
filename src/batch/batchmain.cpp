/*
 * Runs the program without a window: prints help, the version or the port list, or performs one
 * test run and returns its exit code. A run works in a temporary folder holding a copy of the
 * settings. The saved setup is restored first, then command line options override it, then the
 * ports are checked, and only after that are records opened and the event loop entered. Problems
 * found before the run go to stderr through say() and end it with an exit code.
 */
#include "batch/batchmain.h"

#include "assembly/runassembly.h"
#include "batch/batchoperatorui.h"
#include "batch/batchrun.h"
#include "batch/batchsetup.h"
#include "batch/batchview.h"
#include "batch/exitcodes.h"
#include "batch/portlisting.h"
#include "core/buildinfo.h"
#include "core/signalwatch.h"
#include "core/millisec.h"
#include "ports/portoutput.h"
#include "ports/comportmap.h"
#include "ports/deviceadvice.h"
#include "ports/serialportcatalog.h"
#include "run/runengine.h"
#include "run/savedsetupstore.h"
#include "settings/existingfilename.h"
#include "settings/tinireg.h"
#include "stats/runrecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString programDirOf(const BatchOptions &options)
{
    // cleanPath() drops a trailing separator, so one is added back: callers append file names
    // directly to the result.
    const QString dir = options.settingsDir.isEmpty() ? QCoreApplication::applicationDirPath() : options.settingsDir;
    return QDir::cleanPath(QDir(dir).absolutePath()) + QLatin1Char('/');
}

// The run works on a copy of the settings file, so a batch run neither
// rewrites the setup the window saved nor leaves a mapping for --device.
bool copySettings(const QString &programDir, const QString &runDir)
{
    // Having no saved settings file counts as success; only a failed copy stops the run.
    const QString saved = existingFileName(programDir + ComPortMap::settingsFileName());
    if (saved.isEmpty() || !QFileInfo(saved).isFile())
        return true;
    return QFile::copy(saved, runDir + ComPortMap::settingsFileName());
}

// The COM number the run uses for a device given by path.
int mapDevice(const QString &runDir, const QString &device)
{
    // The lowest number already mapped to exactly this path is reused. Otherwise the device takes
    // the highest number, replacing whatever that number meant, but only in the run's own copy of
    // the settings.
    const ComPortMap map(runDir);
    for (int n = 1; n <= SerialPortCatalog::kHighestComNumber; ++n)
        if (map.devicePath(n) == device)
            return n;
    SerialPortEntry entry;
    entry.device = device;
    SerialPortCatalog(map).assign(SerialPortCatalog::kHighestComNumber, entry);
    return SerialPortCatalog::kHighestComNumber;
}

void applyOptions(const BatchOptions &o, BatchSetup &setup)
{
    // An option that was not given leaves the restored value alone.
    if (o.com)
        setup.setComPort(*o.com);
    if (o.baud)
        setup.setBaud(*o.baud);
    if (o.stringMode)
        setup.setStringMode(*o.stringMode);
    // One option sets two flags: None clears both, Com sets both, and any other choice turns loop
    // switching on with COM switching off.
    if (o.loopSwitch) {
        setup.setLoopSwitching(*o.loopSwitch != BatchOptions::Switch::None);
        setup.setComSwitching(*o.loopSwitch == BatchOptions::Switch::Com);
    }
    if (o.lpt)
        setup.setLptPort(*o.lpt);
    if (o.ioAddress)
        setup.setOverrideAddress(*o.ioAddress);
}

// Missing (69) or refused (77) before anything is opened: one line naming it.
int checkDevice(const QString &role, const QString &device)
{
    if (!QFileInfo::exists(device)) {
        say(QStringLiteral("vodrik2: %1 %2: no such device").arg(role, device));
        return ExitCode::kUnavailable;
    }
    const QString advice = permissionAdvice(device);
    // Empty advice means that access is not refused.
    if (!advice.isEmpty()) {
        say(QStringLiteral("vodrik2: %1 %2: permission denied%3").arg(role, device, advice));
        return ExitCode::kNoPermission;
    }
    return ExitCode::kPassed;
}

int listPorts(const BatchOptions &options)
{
    SerialPortCatalog catalog{ComPortMap(programDirOf(options))};
    const QList<SerialPortEntry> ports = catalog.list();
    const QByteArray out = options.json ? portListingJson(ports) : portListingText(ports);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return ExitCode::kPassed;
}

int runBatch(QCoreApplication &app, const BatchOptions &options)
{
    const QString programDir = programDirOf(options);
    // Declared before the assembly so that it is destroyed after it: the engine uses runDir for as
    // long as it lives. Every return below also removes the folder.
    QTemporaryDir work;
    const QString runDir = work.path() + QLatin1Char('/');
    if (!work.isValid() || !copySettings(programDir, runDir)) {
        say(QStringLiteral("vodrik2: cannot copy the settings of %1").arg(programDir));
        return ExitCode::kIoError;
    }

    BatchSetup setup;
    BatchView view(setup);
    BatchOperatorUi ui;
    RunAssembly assembly(setup, view, ui, runDir);
    RunEngine &engine = assembly.engine();
    // The saved setup is read from the copy in runDir, after the engine's create() has run.
    engine.guarded([&] {
        engine.create();
        TIniReg store(nullptr);
        setup.restore(SavedSetupStore(store, runDir).read());
    });
    // Must follow the restore, or the saved values would overwrite the command line's.
    applyOptions(options, setup);
    // Comes after applyOptions(), so a device path wins over a COM number given as well.
    if (!options.device.isEmpty()) {
        try {
            setup.setComPort(mapDevice(runDir, options.device));
            setup.setTestDevice(options.device);
        } catch (...) {
            say(QStringLiteral("vodrik2: cannot map %1 to a COM number").arg(options.device));
            return ExitCode::kIoError;
        }
    }

    // Made only now because mapDevice() may just have added a mapping in runDir.
    const ComPortMap map(runDir);
    const int com = setup.comPort().valueOrZero();
    const QString testDevice = map.devicePath(com);
    if (setup.loopSwitching() && setup.comSwitching()) {
        const int lpt = setup.lptPort().valueOrZero();
        const QString loopDevice = QFileInfo(map.devicePath(lpt)).canonicalFilePath();
        // Two COM numbers can lead to one device through symbolic links, so the resolved paths are
        // compared too. A missing device resolves to an empty path; without the isEmpty() test,
        // two missing devices would pass for one port instead of being reported as missing by
        // checkDevice().
        if (lpt == com || (!loopDevice.isEmpty() && loopDevice == QFileInfo(testDevice).canonicalFilePath())) {
            // The loop switch's frames would go out on the line under test.
            say(QStringLiteral("vodrik2: the test port (COM%1 %2) and the loop port (COM%3 %4) are one port\n"
                               "Try 'vodrik2 --help'.")
                    .arg(com)
                    .arg(testDevice)
                    .arg(lpt)
                    .arg(map.devicePath(lpt)));
            return ExitCode::kUsage;
        }
    }
    // A device given by its path is named by it; its COM number is only the
    // run's own mapping.
    const QString testName = options.device.isEmpty() ? QStringLiteral("COM%1").arg(com) : options.device;
    const QString role =
        options.device.isEmpty() ? QStringLiteral("test port %1").arg(testName) : QStringLiteral("test port");
    if (int code = checkDevice(role, testDevice); code != ExitCode::kPassed)
        return code;
    // The loop port is a device of its own only when switching goes through a COM port; otherwise
    // there is no second path to check.
    if (setup.loopSwitching() && setup.comSwitching()) {
        const int lpt = setup.lptPort().valueOrZero();
        const QString loopDevice = map.devicePath(lpt);
        if (int code = checkDevice(QStringLiteral("loop port COM%1").arg(lpt), loopDevice); code != ExitCode::kPassed)
            return code;
    }

    // The same recorder and run history as the window's: the run's record
    // goes to runs/, and into the history off the exchange path; the
    // history's destructor, after the event loop, lets the last record in.
    assembly.keepRecords({options.settingsDir.isEmpty() ? QCoreApplication::applicationDirPath() : options.settingsDir,
                          options.databaseUrl});
    // The recorder exists only once keepRecords() has returned.
    RunRecorder &recorder = assembly.recorder();
    recorder.nameTestPortByPath(!options.device.isEmpty());
    ProgressLine progress(options.quiet, ::isatty(STDERR_FILENO) == 1);
    BatchRun run(options, engine, setup, recorder, progress);
    run.setTestPortName(testName);
    // A closed terminal or SSH session (SIGHUP) and a reader of the output
    // gone (SIGPIPE) end the run as SIGTERM does: reports written, marked
    // interrupted, the settings copy removed.
    SignalWatch signalWatch{SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    QObject::connect(&signalWatch, &SignalWatch::raised, &run, &BatchRun::interrupt);
    // Queued, so the exit is handled by the event loop after the code that emitted finished() has
    // returned. The locals here are destroyed only after exec() ends.
    QObject::connect(
        &run, &BatchRun::finished, &app, [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    // Starts from inside the event loop: an exit requested before exec() is running would have no
    // effect, and a run that finished at once would then hang.
    QTimer::singleShot(0, &run, &BatchRun::start);
    return QCoreApplication::exec();
}
} // namespace

int batchMain(int argc, char **argv, const BatchOptions &options)
{
    // Needed before any mode is handled, since the default settings folder comes from
    // applicationDirPath().
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vodrik2"));
    QCoreApplication::setApplicationVersion(toolVersion());
    switch (options.mode) {
    case BatchOptions::Mode::Help:
        std::fputs(BatchOptions::helpText().toLocal8Bit().constData(), stdout);
        return ExitCode::kPassed;
    case BatchOptions::Mode::Version:
        std::fputs(QStringLiteral("vodrik2 %1 (%2)\n").arg(toolVersion(), toolCommit()).toLocal8Bit().constData(),
                   stdout);
        return ExitCode::kPassed;
    case BatchOptions::Mode::ListPorts:
        return listPorts(options);
    // Window is treated as a batch run if it is passed here.
    case BatchOptions::Mode::Batch:
    case BatchOptions::Mode::Window:
        break;
    }
    return runBatch(app, options);
}
