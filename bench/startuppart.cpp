// One start-up of the program, as its entry does it: the application object,
// the window created and shown, the event loop entered. The probe stops at
// the first moment the loop is about to wait for events (the window has been
// laid out and painted by then) and prints the monotonic times of each step,
// relative to the moment the parent started this process.

#include "benchclock.h"
#include "benchparts.h"

#include "app/ttestform.h"
#include "support/recordingui.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int runStartupProbe(int &argc, char **argv, const BenchOptions &options)
{
    const std::int64_t entered = bench::monotonicNs();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vodrik2"));
    QApplication::setApplicationDisplayName(QStringLiteral("ZQX Interface Test"));
    const std::int64_t appMade = bench::monotonicNs();
    RecordingUi ui;
    TTestForm form(ui, options.programDir);
    const std::int64_t formMade = bench::monotonicNs();
    form.show();
    const std::int64_t shown = bench::monotonicNs();
    std::int64_t idle = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &app, [&] {
        if (idle == 0) {
            idle = bench::monotonicNs();
            QCoreApplication::quit();
        }
    });
    QApplication::exec();
    form.hide(); // see ToolRig: the focus leaves the baud box while the window is whole

    // Milliseconds since the parent started this process.
    const auto since = [&](std::int64_t t) { return double(t - options.spawnedNs) / 1e6; };
    QJsonObject o;
    o.insert(QLatin1String("main_ms"), since(entered));
    o.insert(QLatin1String("app_ms"), since(appMade));
    o.insert(QLatin1String("form_ms"), since(formMade));
    o.insert(QLatin1String("shown_ms"), since(shown));
    o.insert(QLatin1String("idle_ms"), since(idle));
    o.insert(QLatin1String("errors"), ui.errors.size());
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}
