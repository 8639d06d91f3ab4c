/*
 * Joins an error's two texts for one-line output, adding the space only between non-empty parts.
 */
#include "store/store_error.h"

namespace mirevale::store {

QString StoreError::text() const
{
    if (failureReason.isEmpty())
        return description;
    if (description.isEmpty())
        return failureReason;
    return description + QLatin1Char(' ') + failureReason;
}

} // namespace mirevale::store
