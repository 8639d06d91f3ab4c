#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace mirevale::testing {

// Sets an environment variable for a scope; unset when value is std::nullopt. The old value
// comes back at the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, std::optional<QByteArray> value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_previous = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_previous)
            qputenv(m_name, *m_previous);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_previous;
};

} // namespace mirevale::testing
