/*
 * Makes upper-case random UUID text for new ids and reads the installation's id from user
 * defaults.
 */
#include "model/identity.h"

#include "model/user_defaults.h"

#include <QUuid>

namespace mirevale::model {

QString newUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString appId()
{
    return UserDefaults().stringValue(QLatin1String(UserDefaults::AppId));
}

} // namespace mirevale::model
