#pragma once

namespace mirevale::model {

// The one name of the application towards the desktop: its desktop entry, icons, AppStream
// component, the names it uses on D-Bus, and its data, cache and config folders.
inline constexpr char ApplicationId[] = "com.ondrik.mirevale";

} // namespace mirevale::model
