/*
 * Tests an address by plain substring search: one hit is enough, and an empty list matches
 * nothing.
 */
#include "processing/browser/browser_channel.h"

namespace mirevale::processing {

bool BrowserChannel::addressMatches(const QString &address, const QStringList &searches)
{
    for (const QString &search : searches) {
        if (address.contains(search, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace mirevale::processing
