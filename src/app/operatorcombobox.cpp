#include "app/operatorcombobox.h"

#include "app/firstlinevalidator.h"

#include <QLineEdit>

OperatorComboBox::OperatorComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    // When an edit ends (Return, Enter, Tab, focus lost), Qt selects the item
    // that equals the text and reports it as "activated", although the text
    // did not change: the keys that changed it were reported already. Keys
    // reach the line edit by a direct call from the combo box, past any event
    // filter, so the end of the edit is told by the line edit's own signal,
    // whose first slot (connected before the combo box's) marks it and whose
    // last clears the mark again.
    auto *edit = new QLineEdit(this);
    edit->setPalette(palette());
    connect(edit, &QLineEdit::editingFinished, this, [this] { m_editFinishing = true; });
    setLineEdit(edit);
    connect(edit, &QLineEdit::editingFinished, this, [this] { m_editFinishing = false; });
    // The default completer fills in the first item that begins with what was
    // typed ("3" shows "38400"); the port must run at the text typed.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    edit->setValidator(new FirstLineValidator(edit));
    connect(edit, &QLineEdit::textEdited, this, &OperatorComboBox::changed);
    connect(this, &QComboBox::activated, this, [this] {
        if (!m_editFinishing)
            Q_EMIT changed();
    });
}
