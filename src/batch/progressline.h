#pragma once
// Progress on standard error. On a terminal one live line, redrawn at most ten
// times a second; otherwise one line per finished loop. The summary line is
// always written, --quiet or not.

#include <QElapsedTimer>
#include <QString>
#include <cstdint>

class ProgressLine {
public:
    ProgressLine(bool quiet, bool terminal);

    struct Now {
        int loopIndex = 0; // 1-based
        int loopCount = 0;
        int loop = 0;
        std::int64_t done = 0;
        QString planned; // "50" or "10 s"
        std::int64_t errors = 0;
        double elapsedSeconds = 0;
    };
    void update(const Now &now);
    void loopFinished(const Now &now, bool passed, const QString &reason);
    void summary(const QString &line);

    static QString liveText(const Now &now);

private:
    void clearLive();

    bool m_quiet;
    bool m_terminal;
    bool m_liveShown = false;
    QElapsedTimer m_sinceDraw;
};
