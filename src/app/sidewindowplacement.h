#pragma once
// Where a window of the main window's own (the statistics) opens: its frame
// wholly inside the screen's available area, off the main window where the
// screen has room beside, below or above it, else at least off the controls
// the operator must keep reaching (Start, Stop, Close and the counters), and
// only when even that leaves too little room, as large as the screen allows.
// All rectangles are in the screen's logical pixels; no widget is needed.

#include <QMargins>
#include <QRect>
#include <QSize>

struct SideWindowPlacement {
    QRect available; // the screen less its panels and docks
    QRect mainFrame; // the main window with its title bar and borders
    QRect keepClear; // Start, Stop, Close and the counters, on the screen
    QMargins frameMargins; // the title bar and borders a window gets
    QSize preferred; // the contents the window would like to show
    QSize smallest; // the contents below which it is no use

    // The window's frame on the screen.
    QRect frame() const;
    // The contents inside that frame, for QWidget::setGeometry.
    QRect contents() const { return frame().marginsRemoved(frameMargins); }
};
