#include "app/desktopidentity.h"
#include "app/programdirectory.h"
#include "app/qtoperatorui.h"
#include "app/ttestform.h"
#include "app/windowsignals.h"
#include "batch/batchmain.h"
#include "batch/exitcodes.h"
#include "history/historycommand.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Read before any application object exists: batch mode and the port
    // listing run as a core application, with no platform plugin loaded.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (HistoryCommand::wanted(args)) {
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
