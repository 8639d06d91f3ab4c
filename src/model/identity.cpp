#include "model/identity.h"

#include <QSettings>
#include <QUuid>

namespace mirevale::model {

QString newUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString appId()
{
    QSettings defaults(QStringLiteral("ondrik"), QStringLiteral("mirevale"));
    return defaults.value(QStringLiteral("appId")).toString();
}

} // namespace mirevale::model
