#pragma once

#include <QString>

namespace mirevale::model {

// The identity written by background refreshes and shared by the seven default profiles.
inline constexpr char ZeroId[] = "00000000-0000-0000-0000-000000000000";

// A new random UUID in the stored form: 36 characters, upper-case hexadecimal, 8-4-4-4-12.
// Used for profile, project and group ids and for the installation's "appId".
QString newUuidString();

// This installation's identity, the user-defaults value "appId" (of UserDefaults). Empty until the
// shell creates it at first launch. Safe to call from any thread; read at each call, never cached.
QString appId();

} // namespace mirevale::model
