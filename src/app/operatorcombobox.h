#pragma once

#include <QComboBox>

// An editable combo box that holds exactly what the operator typed (no
// completion) and whose `changed` signal comes only from the operator: a key
// that changes the text, or an item picked from the list. The program's own
// writes to the text stay silent, so a handler never runs for them.
class OperatorComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit OperatorComboBox(QWidget *parent = nullptr);
Q_SIGNALS:
    void changed();

private:
    bool m_editFinishing = false;
};
