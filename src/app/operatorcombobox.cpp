#include "app/operatorcombobox.h"

#include <QKeyEvent>
#include <QLineEdit>

OperatorComboBox::OperatorComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, &OperatorComboBox::changed);
    connect(this, &QComboBox::activated, this, [this] {
        // Return on a typed text that names an item "activates" it in Qt, but
        // the text has not changed: the keys typed were reported already.
        if (!m_returnPressed)
            Q_EMIT changed();
        m_returnPressed = false;
    });
}

bool OperatorComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        m_returnPressed = key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    return QComboBox::eventFilter(watched, event);
}
