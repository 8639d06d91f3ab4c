#pragma once

#include "processing/processor.h"

namespace mirevale::model {
class Settings;
}

namespace mirevale::processing {

// One error record for each file of the settings' last rescan whose name is not valid UTF-8
// (Settings::undecodableFiles): such a file has no record, so no tool would ever run on it and
// its saves would go unseen. The record, of the first processor the file's type would run, is
// replaced at each report, so a file has one. Returns the combined severity (-1 for none).
Severity reportUndecodableNames(model::Settings &settings,
                                const ProcessingEnvironment &environment);

} // namespace mirevale::processing
