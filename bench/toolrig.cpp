#include "toolrig.h"
#include "benchclock.h"
#include "operatorhands.h"
#include "app/clickarea.h"
#include "run/runengine.h"
#include "stats/runrecorder.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

ToolRig::ToolRig(const QString &testSlavePath)
{
    m_dir.writeIoPortStandIn(QStringLiteral("ioports.bin"));
    m_dir.mapPorts({{1, testSlavePath}, {2, m_loopPty.slavePath()}}, m_dir.filePath(QStringLiteral("ioports.bin")));
    // The bench's runs leave their records in its own directory, not in the home.
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
    m_form = std::make_unique<TTestForm>(m_ui, m_dir.path());
    // VODRIK_BENCH_STATISTICS=0: the run without its statistics and record,
    // to measure what they cost per exchange.
    if (qEnvironmentVariable("VODRIK_BENCH_STATISTICS") == QLatin1String("0"))
        QObject::disconnect(&m_form->engine(), nullptr, &m_form->runRecorder(), nullptr);
    m_form->show();
    runFor(0.2);
}

ToolRig::~ToolRig()
{
    // Hidden while still whole: hiding moves the focus out of the baud box,
    // whose change handler must not run on a window half destroyed.
    m_form->hide();
}

void ToolRig::tickStr(bool checked)
{
    if (m_form->Str->isChecked() == checked)
        return;
    hands::click(*m_form->Str);
    // A display-mode switch starts the automatic-switch timer once, whose one
    // loop step (with its 200 ms pause) would fall into the measurement; it
    // is the same pause every Start already has, so it is left out here.
    // The operator stops that timer by leaving the automatic-switch box
    // unticked: the button's release acts on the box's tick.
    if (!m_form->chkAutoS->isChecked())
        hands::click(*m_form->chkAutoS);
    hands::click(*m_form->chkAutoS);
}

void ToolRig::start(bool stringMode)
{
    hands::setTicked(*m_form->chkUseLpt, false);
    tickStr(stringMode);
    hands::click(*m_form->btnStart);
}

void ToolRig::setStringMode(bool stringMode) { tickStr(stringMode); }

void ToolRig::startPumpPoll()
{
    hands::setTicked(*m_form->chkUseLpt, false);
    if (!m_form->pnlGTest->isVisible())
        hands::doubleClick(*m_form->img1);
    tickStr(true);
    hands::click(*m_form->btn1);
}

void ToolRig::stop() { hands::click(*m_form->btnStop); }

void ToolRig::runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool ToolRig::runUntil(const std::function<bool()> &done, double timeoutSeconds)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(50);
    QTimer::singleShot(int(timeoutSeconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

std::int64_t ToolRig::exchanges() const
{
    const RunSnapshot now = m_form->engine().snapshot();
    return std::int64_t(now.passes) + std::int64_t(now.errors);
}

ToolRig::Timed ToolRig::measureFor(double seconds)
{
    const RunSnapshot before = m_form->engine().snapshot();
    const bench::CpuTime c0 = bench::processCpu();
    const std::int64_t t0 = bench::monotonicNs();
    runFor(seconds);
    const std::int64_t t1 = bench::monotonicNs();
    const bench::CpuTime c1 = bench::processCpu();
    const RunSnapshot after = m_form->engine().snapshot();
    return {std::int64_t(after.passes) + after.errors - before.passes - before.errors,
            std::int64_t(after.errors) - before.errors, double(t1 - t0) / 1e9, c1.user - c0.user, c1.sys - c0.sys};
}

int ToolRig::logLinesStartingWith(const QString &text) const
{
    int count = 0;
    const QTextDocument *document = m_form->mmo1->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        if (block.text().startsWith(text))
            ++count;
    return count;
}

QJsonObject ToolRig::diagnostics() const
{
    QStringList tail;
    const QTextDocument *document = m_form->mmo1->document();
    for (QTextBlock block = document->lastBlock(); block.isValid() && tail.size() < 12; block = block.previous())
        tail.prepend(block.text());
    QJsonObject o;
    o.insert(QLatin1String("operator_errors"), QJsonArray::fromStringList(m_ui.errors));
    o.insert(QLatin1String("operator_messages"), QJsonArray::fromStringList(m_ui.messages));
    o.insert(QLatin1String("log_tail"), QJsonArray::fromStringList(tail));
    const RunSnapshot now = m_form->engine().snapshot();
    o.insert(QLatin1String("passes"), now.passes);
    o.insert(QLatin1String("errors"), now.errors);
    return o;
}
