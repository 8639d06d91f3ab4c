#pragma once

// Shared by the watch and routing tests: event sources that answer quickly.

#include "watch/event_source.h"

#include <chrono>
#include <memory>

namespace mirevale::testing {

// Event sources with a short latency, so that a test waits less than a second per batch.
inline std::unique_ptr<watch::EventSource> quickSource(const QString &root)
{
    auto source = watch::EventSource::create(root);
    source->setLatency(std::chrono::milliseconds(250));
    return source;
}

} // namespace mirevale::testing
