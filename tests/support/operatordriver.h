#pragma once
// The operator's hands on a window with widgets: the window shown and given
// the keyboard, a right click on a panel, the context menu that pops up and
// the entry picked from it, a key that opens (or brings back) a window of the
// main window's own. Header only: just the window tests link the widgets.

#include "support/waituntil.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>

// Shows the window and gives it the keyboard, as on the operator's screen.
inline bool shownActive(QWidget &w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

// A right click at `at` in `target`, sent through the window that holds it.
inline void rightClick(QWidget &target, QPoint at)
{
    QWidget *window = target.window();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, target.mapTo(window, at));
}

// The context menu that popped up, once it has; nullptr when none came.
inline QMenu *poppedUpMenu()
{
    if (!waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5000))
        return nullptr;
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// A menu's entries as the operator reads them: "caption\tkey".
inline QStringList entriesOf(const QMenu &menu)
{
    QStringList entries;
    for (const QAction *entry : menu.actions())
        entries << entry->text() + u'\t' + entry->shortcut().toString();
    return entries;
}

// Picks an entry of an open menu with the left button.
inline void choose(QMenu &menu, QAction *entry)
{
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(entry).center());
}

// The window that `key`, pressed while `focused` has the keyboard, shows:
// `shown` names it; nullptr unless it came up on the screen.
template <class Shown>
auto *openedByKey(QWidget &focused, Qt::Key key, Shown shown)
{
    QTest::keyClick(&focused, key);
    auto *window = shown();
    return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
}
