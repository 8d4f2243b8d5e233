/*
 * Synthetic mouse events go to the window that holds a control, so Qt's own hit testing picks the
 * receiver; ticking and typing build on that click.
 */
#include "operatorhands.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

namespace hands {
namespace {
// Where a click lands: the control's middle, in its window's coordinates.
QPoint middleInWindow(QWidget &control)
{
    return control.mapTo(control.window(), control.rect().center());
}
} // namespace

void click(QWidget &control)
{
    QTest::mouseClick(control.window()->windowHandle(), Qt::LeftButton, {}, middleInWindow(control));
}

void doubleClick(QWidget &control)
{
    QTest::mouseDClick(control.window()->windowHandle(), Qt::LeftButton, {}, middleInWindow(control));
}

void setTicked(QAbstractButton &box, bool ticked)
{
    // A click toggles, so clicking a box already as asked would undo it.
    if (box.isChecked() != ticked)
        click(box);
}

void typeInto(QComboBox &box, const QString &text)
{
    // An editable combo box takes text in its child line edit; otherwise lineEdit() is null.
    QWidget &field = box.lineEdit() ? static_cast<QWidget &>(*box.lineEdit()) : static_cast<QWidget &>(box);
    click(field);
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&field, text);
}

} // namespace hands
