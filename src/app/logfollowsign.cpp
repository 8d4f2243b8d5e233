/*
 * Lays a label over the log's bottom edge and shows it while the scroll bar is short of its
 * maximum. Scroll bar signals drive its visibility, and an event filter on the log drives its
 * place. A click only moves the bar, and the resulting signal hides the sign.
 */
#include "app/logfollowsign.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

LogFollowSign::LogFollowSign(QPlainTextEdit *log)
      : QLabel(QStringLiteral("\u25BC Not following new lines"), log), m_log(log)
{
    setObjectName(QStringLiteral("lblLogPaused"));
    setAlignment(Qt::AlignCenter);
    // Tool-tip colours: a note over the text, readable on any palette.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setCursor(Qt::PointingHandCursor);
    QScrollBar *bar = m_log->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LogFollowSign::showWhetherFollowing);
    // New lines can raise the maximum while the value stays put, so the range is watched as well
    // as the value.
    connect(bar, &QScrollBar::rangeChanged, this, &LogFollowSign::showWhetherFollowing);
    m_log->installEventFilter(this);
    placeAtBottom();
    hide();
}

bool LogFollowSign::following() const
{
    const QScrollBar *bar = m_log->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void LogFollowSign::showWhetherFollowing()
{
    const bool show = !following();
    if (show != isVisible())
        setVisible(show);
}

void LogFollowSign::placeAtBottom()
{
    const QRect inside = m_log->contentsRect();
    const int height = fontMetrics().height() + 4;
    // QRect::bottom() is the last row inside, hence the + 1: with rows 0 to 99 and height 20, the
    // sign covers 80 to 99.
    setGeometry(inside.left(), inside.bottom() + 1 - height, inside.width(), height);
}

bool LogFollowSign::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_log && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        placeAtBottom();
    return QLabel::eventFilter(watched, event);
}

void LogFollowSign::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        QScrollBar *bar = m_log->verticalScrollBar();
        bar->setValue(bar->maximum());
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}
