#pragma once
// Texts the program showed the operator (message boxes, error reports), in
// order. Reading them in any way counts as looking at them: a window fixture
// fails the test that ends with texts it never looked at, so an error report
// no test expected cannot pass unnoticed.

#include <QStringList>
#include <QTest>

#include <utility>

class RecordedTexts {
public:
    void record(const QString &text) { m_texts << text; }

    // Every read below marks all texts recorded so far as looked at.
    const QStringList &list() const
    {
        m_seen = m_texts.size();
        return m_texts;
    }
    operator const QStringList &() const { return list(); }
    bool isEmpty() const { return list().isEmpty(); }
    qsizetype size() const { return list().size(); }
    qsizetype count() const { return list().size(); }
    const QString &first() const { return list().first(); }
    const QString &constFirst() const { return list().constFirst(); }
    const QString &last() const { return list().last(); }
    const QString &at(qsizetype i) const { return list().at(i); }
    template <class Separator>
    QString join(Separator separator) const
    {
        return list().join(separator);
    }
    bool contains(const QString &text) const { return list().contains(text); }
    QStringList::const_iterator begin() const { return list().begin(); }
    QStringList::const_iterator end() const { return list().end(); }
    bool operator==(const QStringList &other) const { return list() == other; }

    // The texts recorded after the last read; reading these marks nothing.
    QStringList unseen() const { return m_texts.mid(m_seen); }
    // Hands the texts over and starts an empty record.
    QStringList take()
    {
        m_seen = 0;
        return std::exchange(m_texts, {});
    }

private:
    QStringList m_texts;
    mutable qsizetype m_seen = 0;
};

namespace QTest {
// QCOMPARE(ui.errors, QStringList{...}) with the list's own diagnostics.
inline bool qCompare(const RecordedTexts &actual, const QStringList &expected, const char *actualText,
                     const char *expectedText, const char *file, int line)
{
    return qCompare(actual.list(), expected, actualText, expectedText, file, line);
}
} // namespace QTest
