#pragma once
// The log has no scroll bars, so once the mouse wheel has scrolled it up it
// silently stops following new lines. This sign, along its bottom edge, says
// so while it is not at the end, and a click on it scrolls back; at the end
// it is hidden and the log follows again.

#include <QLabel>

class QPlainTextEdit;

class LogFollowSign : public QLabel {
    Q_OBJECT
public:
    explicit LogFollowSign(QPlainTextEdit *log);

    // True while the log shows its last line and takes new ones into view.
    bool following() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void showWhetherFollowing();
    void placeAtBottom();

    QPlainTextEdit *m_log;
};
