#pragma once
// Watches the file that stands in for the processor's I/O-port device and
// reports the loop selections the tool writes into it at the watched bases.
// Driven by the file system's change notices; no polling.

#include "parallelportdecoder.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

class IoFileWatch : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMinSize = 65536;

    IoFileWatch(QString path, const QList<int> &bases, QObject *parent = nullptr);
    // Creates the file zero-filled when missing and makes it at least kMinSize
    // bytes long; refuses anything that is not a regular file.
    bool start(QString *error);
    const QString &path() const { return m_path; }

Q_SIGNALS:
    void selected(int base, int loop, quint8 data);

private:
    void onChanged();
    QByteArray readImage() const;

    QString m_path;
    ParallelPortDecoder m_decoder;
    QFileSystemWatcher m_watcher;
};
