#include "shell/allocator.h"

#include <cstdlib>
#include <malloc.h>

namespace mirevale::shell {

void limitAllocatorArenas()
{
    // Measured on 10 watched projects of 100,000 files: 8 arenas keep 30 to 40 MB less once
    // settled than one per thread, at the same speed; 4 keep less still, but the pieces of a
    // big read then wait on each other's allocations.
    if (!std::getenv("MALLOC_ARENA_MAX"))
        ::mallopt(M_ARENA_MAX, 8);
}

} // namespace mirevale::shell
