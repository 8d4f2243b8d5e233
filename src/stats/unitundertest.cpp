/*
 * Holds the unit and part texts and signals a change only when the text really differs.
 */
#include "stats/unitundertest.h"

void UnitUnderTest::setUnit(const QString &unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    Q_EMIT unitChanged(m_unit);
}

void UnitUnderTest::setPart(const QString &part)
{
    if (part == m_part)
        return;
    m_part = part;
    Q_EMIT partChanged(m_part);
}
