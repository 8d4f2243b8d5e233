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
    // The stand-in: one byte per port address, kPorts of them, then mark().
    // The tool writes only into a file that has exactly this shape, so a
    // settings line cannot aim its port writes at any other file.
    static constexpr qint64 kPorts = 65536;
    static QByteArray mark() { return QByteArrayLiteral("\nzqx-sim: the 65536 bytes above stand in for the I/O ports\n"); }

    IoFileWatch(QString path, const QList<int> &bases, QObject *parent = nullptr);
    // Makes the stand-in when the path names nothing (never through a
    // symlink); takes up an existing file only when it is a stand-in already,
    // and leaves any other file as it is.
    bool start(QString *error);
    const QString &path() const { return m_path; }

Q_SIGNALS:
    void selected(int base, int loop, quint8 data);

private:
    void onChanged();
    // Empty when the file at the path is a stand-in, else why not.
    QString standInFault() const;
    QByteArray readImage() const;

    QString m_path;
    ParallelPortDecoder m_decoder;
    QFileSystemWatcher m_watcher;
};
