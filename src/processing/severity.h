#pragma once

#include <QtGlobal>

#include <algorithm>

namespace mirevale::processing {

// The outcome of a processor run or of a whole pass. Log records hold 0..2 only; -1 is a
// return value meaning that nothing ran.
using Severity = qint32;

inline constexpr Severity SeverityNone = -1;
inline constexpr Severity SeveritySuccess = 0;
inline constexpr Severity SeverityWarning = 1;
inline constexpr Severity SeverityError = 2;

// Severities combine by their maximum; SeverityNone is the neutral start.
inline Severity combine(Severity a, Severity b)
{
    return std::max(a, b);
}

} // namespace mirevale::processing
