#pragma once

#include <QValidator>

// Keeps a one-line control to one line, as the platform's single-line edit
// controls do: of text pasted, dropped or set with line breaks, only the part
// before the first break goes in; what stood after the cursor stays.
class FirstLineValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};
