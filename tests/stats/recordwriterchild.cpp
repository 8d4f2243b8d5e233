// Writes run records for tst_runrecord: "--once DIR" writes the sample run's
// record once and prints the JSON file's path; "--periodic DIR" rewrites a
// large record over and over, as the 60 s write does, printing each finished
// write's generation (its end nPassCount) until it is killed.

#include "samplerun.h"
#include "stats/runrecordwriter.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 64;
    SampleRun run = sampleRun();
    RunRecordWriter writer(args.at(2));
    if (args.at(1) == u"--once") {
        const QString error = writer.write(run.record, run.statistics);
        std::fprintf(stdout, "%s\n", qPrintable(error.isEmpty() ? writer.jsonPath() : error));
        return error.isEmpty() ? 0 : 1;
    }
    run.record.ended.reset();
    run.record.ending = RunEnd::Running;
    const QString filler(1000, u'x');
    for (int i = 0; i < 400; ++i)
        run.record.addSetupChange(i, QStringLiteral("Loop"), filler);
    for (std::int32_t generation = 1;; ++generation) {
        run.record.countersAtEnd.nPassCount = generation;
        const QString error = writer.write(run.record, run.statistics);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stdout, "%d\n", generation);
        std::fflush(stdout);
    }
}
