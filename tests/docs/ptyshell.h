#pragma once
// An interactive bash on a terminal of its own, typed into as a reader types:
// job control on, the terminal's echo on, no line editor (its redraws would
// only be noise in the output the tests read).

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <sys/types.h>

class QSocketNotifier;

class PtyShell : public QObject {
    Q_OBJECT
public:
    // The shell starts in workDir with env on top of this process's own.
    PtyShell(const QString &workDir, const QProcessEnvironment &env);
    ~PtyShell() override;

    bool started() const { return m_pid > 0; }
    // Types text as it stands; a line ends with "\n", Ctrl+C is "\x03".
    void type(const QByteArray &text);
    // All the terminal showed so far, its line ends as "\n".
    QString output() const;
    // Waits (on the terminal's output, not on a clock) until output() from
    // position `from` contains `text`; false after timeoutMs.
    bool waitFor(const QString &text, int timeoutMs, qsizetype from = 0);

private:
    void readAvailable();

    int m_master = -1;
    pid_t m_pid = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_output;
};
