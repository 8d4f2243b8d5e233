// vodrik_soak: runs the tool's window offscreen against a simulated unit for a
// given number of exchanges and records every exchange (see ExchangeRecorder).
// The window, its port layer and its idle-driven cycle are the real ones; the
// program directory must hold a settings file whose section PORTS maps COM1
// to the simulator's test port (zqx-sim --settings writes it).
//
//   vodrik_soak --program-dir DIR --count N --record FILE [--string] [--baud B]
//
// Loop switching is off, so the counts depend on the test port alone. Exit
// code 0 when N exchanges ran with no error report and no end of the program.

#include "exchangerecorder.h"
#include "run/runengine.h"

#include "run/operatorui.h"
#include "app/ttestform.h"
#include "operatorhands.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

class SoakUi : public OperatorUi {
public:
    void showMessage(const QString &text) override { say("message", text); }
    void reportError(const QString &text) override
    {
        ++errors;
        say("error report", text);
    }
    void diagnostic(const QString &line) override { say("diagnostic", line); }
    void endProgram(int exitCode) override
    {
        ended = true;
        say("end of program", QString::number(exitCode));
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
    }
    int errors = 0;
    bool ended = false;

private:
    static void say(const char *what, const QString &text)
    {
        std::fprintf(stderr, "vodrik_soak: %s: %s\n", what, qPrintable(text));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soaks the tool's window against a simulated unit."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("program-dir"), QStringLiteral("Program directory holding Vodrik2.INI."),
         QStringLiteral("DIR")},
        {QStringLiteral("count"), QStringLiteral("Exchanges to run."), QStringLiteral("N")},
        {QStringLiteral("record"), QStringLiteral("File for the exchange record."), QStringLiteral("FILE")},
        {QStringLiteral("string"), QStringLiteral("String mode instead of single characters.")},
        {QStringLiteral("baud"), QStringLiteral("Baud rate (default 57600)."), QStringLiteral("B"),
         QStringLiteral("57600")},
        {QStringLiteral("time-limit"), QStringLiteral("Give up after S seconds (default 3600)."), QStringLiteral("S"),
         QStringLiteral("3600")},
    });
    parser.process(app);
    QString dir = parser.value(QStringLiteral("program-dir"));
    const qint64 count = parser.value(QStringLiteral("count")).toLongLong();
    if (dir.isEmpty() || count <= 0 || parser.value(QStringLiteral("record")).isEmpty())
        parser.showHelp(2);
    if (!dir.endsWith(u'/'))
        dir += u'/';

    ExchangeRecorder recorder(parser.value(QStringLiteral("record")));
    SoakUi ui;
    TTestForm form(ui, dir);
    recorder.attach(form);
    // Shown, as the operator has it: the counters' repaint then wakes the
    // loop for the next exchange at once (hidden, only the heartbeat does).
    // The setup is made with the operator's clicks and keys.
    form.show();
    hands::setTicked(*form.Str, parser.isSet(QStringLiteral("string")));
    hands::setTicked(*form.chkUseLpt, false);
    hands::setTicked(*form.chkAutoS, false);
    hands::typeInto(*form.cmbBAUD, parser.value(QStringLiteral("baud")));
    hands::typeInto(*form.cmbCOMMS, QStringLiteral("1"));

    if (!recorder.isOpen()) {
        std::fprintf(stderr, "vodrik_soak: cannot write %s\n", qPrintable(parser.value(QStringLiteral("record"))));
        return 2;
    }
    const qint64 startMs = ExchangeRecorder::nowMs();
    recorder.onExchange([&](qint64 done) {
        if (done % 10000 == 0 || (count <= 10000 && done % 1000 == 0)) {
            const RunSnapshot now = form.engine().snapshot();
            std::fprintf(stderr, "vodrik_soak: %lld exchanges, pass %d, errors %d\n", done, now.passes, now.errors);
        }
        if (done >= count)
            hands::click(*form.btnStop); // the idle handler goes: no further exchange starts
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &app, [] { QCoreApplication::exit(4); });
    limit.start(int(parser.value(QStringLiteral("time-limit")).toInt() * 1000));
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, &app, [&] {
        if (form.engine().snapshot().state != RunState::Running && recorder.exchanges() >= count)
            QCoreApplication::exit(0);
    });
    done.start(50);

    // SOAK_TRACE=1: every exchange as the engine judged it, on standard error
    // with its time, to look into a single exchange.
    if (qEnvironmentVariableIntValue("SOAK_TRACE")) {
        QObject::connect(&form.engine(), &RunEngine::exchangeFinished, &app, [](const ExchangeRecord &r) {
            std::fprintf(stderr, "trace %lld exchange loop %d outcome %d received %lld\n", ExchangeRecorder::nowMs(),
                         int(r.loop), int(r.outcome), static_cast<long long>(r.bytesReceived));
        });
    }
    hands::click(*form.btnStart);
    const int rc = QApplication::exec();
    recorder.finish();
    const qint64 ms = ExchangeRecorder::nowMs() - startMs;
    std::printf("exchanges %lld pass %d errors %d between %lld error_reports %d ms %lld rate %.0f/s\n",
                recorder.exchanges(), form.engine().snapshot().passes, form.engine().snapshot().errors,
                recorder.betweenChanges(), ui.errors, ms, ms > 0 ? recorder.exchanges() * 1000.0 / double(ms) : 0.0);
    if (rc != 0 || ui.errors != 0 || ui.ended || recorder.exchanges() < count)
        return rc != 0 ? rc : 1;
    return 0;
}
