/*
 * Turns the loop results into a JUnit XML document built in memory. toXml goes over the loops
 * twice: first to add up verdicts and times, because the totals are attributes of the opening
 * elements and must be written before any test case, then to write one case per loop. errorKinds
 * supplies the breakdown in the text of a failure or error. Both only read the structs, so a
 * report can be made again from the same data.
 */
#include "batch/junitreport.h"

#include <QXmlStreamWriter>

// Kinds with a zero count are left out and the rest keep a fixed order. An empty result is what
// toXml tests to drop the parentheses from its figures.
QString LoopResult::errorKinds() const
{
    QStringList kinds;
    const auto add = [&kinds](const char *name, std::int64_t n) {
        if (n != 0)
            kinds.append(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(n));
    };
    add("time-out", counters.timeOuts);
    add("mismatch", counters.mismatches);
    add("short reply", counters.shortReplies);
    add("not sent", counters.notSent);
    return kinds.join(QStringLiteral(", "));
}

QByteArray JUnitReport::toXml() const
{
    // Passes have no counter of their own; they are what remains of the tests total. Four loops
    // with one failed and one not run give tests 4, failures 1, errors 0, skipped 1, hence two
    // passes.
    int failures = 0, errors = 0, skipped = 0;
    double seconds = 0;
    for (const LoopResult &l : loops) {
        // The total is the sum of the loops' own times, not the time from start to end of the run:
        // 1.5 and 2.25 are written as "3.750".
        seconds += l.seconds;
        switch (l.kind) {
        case LoopResult::Kind::Passed:
            break;
        case LoopResult::Kind::Failed:
            ++failures;
            break;
        case LoopResult::Kind::BenchError:
            ++errors;
            break;
        case LoopResult::Kind::NotRun:
            ++skipped;
            break;
        }
    }
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("vodrik2"));
    w.writeAttribute(QStringLiteral("tests"), QString::number(loops.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("time"), QString::number(seconds, 'f', 3));
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), suiteName);
    w.writeAttribute(QStringLiteral("tests"), QString::number(loops.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
    w.writeAttribute(QStringLiteral("time"), QString::number(seconds, 'f', 3));
    w.writeAttribute(QStringLiteral("timestamp"), started.toString(Qt::ISODate));
    w.writeAttribute(QStringLiteral("hostname"), host);
    w.writeStartElement(QStringLiteral("properties"));
    // An empty element takes the attributes written right after it and closes itself, so there is
    // no writeEndElement to match.
    const auto property = [&w](const QString &name, const QString &value) {
        w.writeEmptyElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("value"), value);
    };
    property(QStringLiteral("unit"), unit);
    property(QStringLiteral("operator"), operatorName);
    property(QStringLiteral("interrupted"), interrupted ? QStringLiteral("true") : QStringLiteral("false"));
    w.writeEndElement();
    for (const LoopResult &l : loops) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), QStringLiteral("vodrik2.loop"));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("loop %1").arg(l.key.label()));
        w.writeAttribute(QStringLiteral("time"), QString::number(l.seconds, 'f', 3));
        // For example "exchanges 50, passes 46, errors 4 (time-out 3, mismatch 1)".
        const QString figures =
            QStringLiteral("exchanges %1, passes %2, errors %3%4")
                .arg(l.counters.exchanges)
                .arg(l.counters.passes)
                .arg(l.counters.errors)
                .arg(l.errorKinds().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(l.errorKinds()));
        // A passed loop gets no child element; in JUnit that absence is what marks a pass.
        switch (l.kind) {
        case LoopResult::Kind::Passed:
            break;
        case LoopResult::Kind::NotRun:
            w.writeEmptyElement(QStringLiteral("skipped"));
            w.writeAttribute(QStringLiteral("message"), l.reason);
            break;
        case LoopResult::Kind::Failed:
        case LoopResult::Kind::BenchError:
            // A failure is the unit's; an error is the bench's, which says
            // nothing about the unit.
            w.writeStartElement(l.kind == LoopResult::Kind::Failed ? QStringLiteral("failure") : QStringLiteral("error"));
            w.writeAttribute(QStringLiteral("message"), l.reason);
            w.writeAttribute(QStringLiteral("type"), l.kind == LoopResult::Kind::Failed ? QStringLiteral("loop errors")
                                                                                      : QStringLiteral("bench fault"));
            w.writeCharacters(figures);
            w.writeEndElement();
            break;
        }
        // Closes the test case; the skipped element above closes itself, while failure and error
        // have had their own end.
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}
