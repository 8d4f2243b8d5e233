#include "app/operatorcombobox.h"

#include <QLineEdit>

OperatorComboBox::OperatorComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(lineEdit(), &QLineEdit::textEdited, this, &OperatorComboBox::changed);
    connect(this, &QComboBox::activated, this, &OperatorComboBox::changed);
}
