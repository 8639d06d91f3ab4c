#pragma once

// Points the browser refresh of the processes a test starts at ports where nothing listens,
// and turns LiveReload off, so that browsers or servers running on the machine beside the
// tests neither answer nor clash.

#include "model/user_defaults.h"

#include <QTcpServer>

namespace mirevale::testing {

// A loopback port where nothing listens (for the moment).
inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // free once closed
}

inline void makeBrowsersUnreachable()
{
    const int port = freePort();
    model::UserDefaults defaults;
    defaults.setValue(QLatin1String(model::UserDefaults::ChromePort), port);
    defaults.setValue(QLatin1String(model::UserDefaults::FirefoxPort), port);
    defaults.setValue(QLatin1String(model::UserDefaults::LiveReloadPort), 0);
    defaults.sync();
}

} // namespace mirevale::testing
