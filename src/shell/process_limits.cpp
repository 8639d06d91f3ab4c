/*
 * Raises the soft limit with setrlimit, which needs no privilege up to the hard limit; failure
 * changes nothing.
 */
#include "shell/process_limits.h"

#include <sys/resource.h>

namespace mirevale::shell {

void raiseOpenFileLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace mirevale::shell
