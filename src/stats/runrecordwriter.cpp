/*
 * Puts a run's record on disk as a JSON and a CSV file that share one base name. The first write
 * of a run picks a free name and keeps it in m_baseName; later writes find it set and go to the
 * same two files until newRun() clears it. Failures inside a write, thrown or returned, come out
 * as text.
 */
#include "stats/runrecordwriter.h"

#include "stats/atomicfile.h"
#include "stats/runrecordcsv.h"
#include "stats/runrecordjson.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const QString kNotWritten = QStringLiteral("Run record not written: ");

// Runs one step of the write; nothing it throws reaches the caller.
template <class Step>
QString guardedStep(Step step)
{
    try {
        return step();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unexpected failure");
    }
}

} // namespace

QString RunRecordWriter::defaultDirectory()
{
    // The generic location, not AppDataLocation: that one would put the
    // organisation's name in the path.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vodrik2/runs");
}

RunRecordWriter::RunRecordWriter(QString directory) : m_directory(std::move(directory)) {}

void RunRecordWriter::newRun() { m_baseName.clear(); }

QString RunRecordWriter::jsonPath() const
{
    return m_baseName.isEmpty() ? QString() : m_directory + u'/' + m_baseName + QStringLiteral(".json");
}

QString RunRecordWriter::csvPath() const
{
    return m_baseName.isEmpty() ? QString() : m_directory + u'/' + m_baseName + QStringLiteral(".csv");
}

QString RunRecordWriter::baseName(const QDateTime &started, const QString &host)
{
    QString safeHost = host;
    // Replacing each other character with an underscore also keeps a slash from pointing into
    // another directory: "lab/pc 1" becomes "lab_pc_1".
    safeHost.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (safeHost.isEmpty())
        safeHost = QStringLiteral("host");
    return started.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'-' + safeHost;
}

QString RunRecordWriter::pickBaseName(const RunRecord &record) const
{
    const QString base = baseName(record.started, record.host);
    const QDir dir(m_directory);
    // Both names must be free, since the pair shares one base. A second record with the same
    // second and host gets "-2"; once "-99" is taken too, the empty result makes write() report
    // it.
    for (int n = 1; n <= 99; ++n) {
        const QString candidate = n == 1 ? base : base + u'-' + QString::number(n);
        if (!dir.exists(candidate + QStringLiteral(".json")) && !dir.exists(candidate + QStringLiteral(".csv")))
            return candidate;
    }
    return {};
}

QString RunRecordWriter::write(const RunRecord &record, const LoopStatistics &statistics)
{
    return write(record, statistics, RunRecordJson::toObject(record, statistics));
}

QString RunRecordWriter::write(const RunRecord &record, const LoopStatistics &statistics, const QJsonObject &json)
{
    const QString error = guardedStep([&]() -> QString {
        if (!QDir().mkpath(m_directory))
            return QStringLiteral("%1: cannot create the directory").arg(m_directory);
        if (m_baseName.isEmpty()) {
            const QString picked = pickBaseName(record);
            if (picked.isEmpty())
                return QStringLiteral("%1: too many records named %2")
                    .arg(m_directory, baseName(record.started, record.host));
            // Kept before the files are written, so a retry after a failed write uses the same
            // name and does not pick another.
            m_baseName = picked;
        }
        const QString jsonError = writeFileAtomically(jsonPath(), QJsonDocument(json).toJson(QJsonDocument::Indented));
        // Tried even when the JSON file failed, so one file can still be brought up to date. If
        // both fail, the JSON error is the one returned.
        const QString csvError = writeFileAtomically(csvPath(), RunRecordCsv::toCsv(statistics));
        return jsonError.isEmpty() ? csvError : jsonError;
    });
    return error.isEmpty() ? error : kNotWritten + error;
}
