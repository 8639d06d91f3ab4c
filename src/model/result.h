#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace mirevale::model {

// Why something failed, as a sentence for the user or the log.
struct Failure {
    QString text;
};

// A value, or the text of why there is none: for operations that may fail, in place of an
// optional error text, a bool with a QString* out-parameter or a problem member.
//   Result<QJsonArray> list = readList(path);
//   if (!list) log(list.error()); else use(*list);
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) // NOLINT(google-explicit-constructor): a value is a success
        : m_value(std::move(value))
    {}
    Result(Failure failure) // NOLINT(google-explicit-constructor): so is a failure its result
        : m_error(std::move(failure.text))
    {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const & { return *m_value; }
    const T *operator->() const { return &*m_value; }
    // Empty on success.
    const QString &error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

// Success without a value, or why not.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) // NOLINT(google-explicit-constructor)
        : m_failed(true)
        , m_error(std::move(failure.text))
    {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

} // namespace mirevale::model
