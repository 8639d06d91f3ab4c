#pragma once

namespace mirevale::shell {

// Called first thing in main: the soft limit of open files raised to the hard limit, as
// servers do, so that many browser sockets or a big watch never leave the application
// unable to open its own files.
void raiseOpenFileLimit();

} // namespace mirevale::shell
