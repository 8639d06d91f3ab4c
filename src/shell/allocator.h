#pragma once

namespace mirevale::shell {

// Called first thing in main. Settings of big projects are read on a thread per piece and the
// pool has a thread per processor; with an arena per thread, glibc would keep tens of megabytes
// that they freed. A MALLOC_ARENA_MAX in the environment is left to rule.
void limitAllocatorArenas();

} // namespace mirevale::shell
