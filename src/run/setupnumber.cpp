/*
 * Converts typed text on demand; a number given outright skips parsing.
 */
#include "run/setupnumber.h"

#include "core/conversions.h"

std::int32_t SetupNumber::value() const { return m_value ? *m_value : StrToInt(m_text); }

std::int32_t SetupNumber::valueOrZero() const { return m_value ? *m_value : StrToIntDef(m_text, 0); }
