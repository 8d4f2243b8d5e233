#include "app/desktopidentity.h"
#include "app/programdirectory.h"
#include "app/qtoperatorui.h"
#include "app/ttestform.h"
#include "app/windowsignals.h"
#include "batch/batchmain.h"
#include "batch/exitcodes.h"
#include "core/privilegedstart.h"
#include "history/historycommand.h"
#include "ports/ioportdevice.h"

#include <QApplication>
#include <QGuiApplication>
#include <csignal>
#include <cstdio>

namespace {

// Started with a capability: the port device is opened while the right is
// held, then every right goes and nothing of the caller's may choose code
// (Qt loads its plugins as the application object comes up). False when the
// rights could not be dropped: the program does not run then.
bool leavePrivilegedStart(int &argc, char **argv)
{
    if (!PrivilegedStart::isPrivileged())
        return true;
    IoPortDevice::openPortDeviceAhead();
    if (!PrivilegedStart::dropCapabilities()) {
        std::fprintf(stderr, "vodrik2: cannot give up the capabilities it was started with\n");
        return false;
    }
    PrivilegedStart::keepOnlySafeEnvironment();
    QStringList ignored;
    argc = PrivilegedStart::withoutCodeChoosingOptions(argc, argv, &ignored);
    if (!ignored.isEmpty())
        std::fprintf(stderr, "vodrik2: started with a capability; ignored: %s\n", qPrintable(ignored.join(u' ')));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Past a file size limit (ulimit -f) a write fails with EFBIG and is
    // reported as "Unable to write to ..." like a full disk, instead of the
    // signal ending the program with the operator's window.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!leavePrivilegedStart(argc, argv))
        return 1;
    // Read before any application object exists: batch mode and the port
    // listing run as a core application, with no platform plugin loaded.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (HistoryCommand::wanted(args)) {
        if (HistoryCommand::drawsPages(args)) {
            // A PDF needs fonts, not a display: the offscreen platform,
            // whatever the session offers.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication app(argc, argv);
            return HistoryCommand::run(args);
        }
        QCoreApplication app(argc, argv); // the SQL drivers are plugins
        return HistoryCommand::run(args);
    }
    const BatchOptions::Parsed parsed = BatchOptions::parse(args);
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "vodrik2: %s\nTry 'vodrik2 --help'.\n", qPrintable(parsed.error));
        return ExitCode::kUsage;
    }
    if (parsed.options.mode != BatchOptions::Mode::Window)
        return batchMain(argc, argv, parsed.options);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vodrik2"));
    DesktopIdentity::apply();
    QtOperatorUi ui;
    TTestForm form(ui, programDirectory());
    WindowSignals windowSignals(form.runRecorder());
    form.show();
    return QApplication::exec();
}
