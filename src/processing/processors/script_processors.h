#pragma once

#include <QString>
#include <QStringList>

namespace mirevale::model {
class CoffeeProfile;
}

namespace mirevale::processing {

// Arguments given to the node runtime for coffee.
QStringList coffeeArguments(const model::CoffeeProfile &profile, const QString &sourcePath);

} // namespace mirevale::processing
