#include "stats/unitundertest.h"

void UnitUnderTest::setUnit(const QString &unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    Q_EMIT unitChanged(m_unit);
}
