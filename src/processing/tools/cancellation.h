#pragma once

#include <atomic>
#include <memory>

namespace mirevale::tools {

// A request to stop, shared by whoever may stop some work and the work itself. Copies share
// one flag: cancel() on any copy is seen by every other, from any thread. Work checks
// isCancelled() at its own pace; ToolRunner checks it while a tool runs and then kills the
// tool's process group. A flag once raised stays raised.
class CancellationToken {
public:
    CancellationToken()
        : m_flag(std::make_shared<std::atomic<bool>>(false))
    {}

    void cancel() const { m_flag->store(true, std::memory_order_release); }
    bool isCancelled() const
    {
        return m_flag->load(std::memory_order_acquire) ||
               (m_watched && m_watched->load(std::memory_order_acquire));
    }

    // This token, cancelled by `other` as well (by its own cancel(), not by what it is
    // linked to): one job stopped on its own or with the whole pool.
    CancellationToken linkedTo(const CancellationToken &other) const
    {
        CancellationToken linked = *this;
        linked.m_watched = other.m_flag;
        return linked;
    }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
    std::shared_ptr<std::atomic<bool>> m_watched;
};

} // namespace mirevale::tools
