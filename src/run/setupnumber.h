#pragma once
// A number of the setup, and the text it came as: the run logs and saves the
// text ("Baud Set To 9600", the settings file) and works with the number. A
// front end with a box gives the text as typed, which becomes a number only
// when the run needs it, as it always did (StrToInt: a text that is no number
// raises EConvertError there, and the operator sees the usual report); a
// front end without boxes gives the number.

#include <QString>
#include <cstdint>
#include <optional>

class SetupNumber {
public:
    SetupNumber() = default;
    explicit SetupNumber(std::int32_t value) : m_text(QString::number(value)), m_value(value) {}
    static SetupNumber typed(QString text)
    {
        SetupNumber n;
        n.m_text = std::move(text);
        return n;
    }

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    // Raises EConvertError for a typed text that is no number.
    std::int32_t value() const;
    // For what raises nothing (a snapshot): 0 for a text that is no number.
    std::int32_t valueOrZero() const;

    bool operator==(const SetupNumber &other) const { return m_text == other.m_text; }

private:
    QString m_text;
    std::optional<std::int32_t> m_value;
};
