// Result<T>: the value of an operation that can fail for outside reasons, or why it failed.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tavrik {

// What kind of outside failure happened; callers branch on this, people read the message.
enum class ErrorKind {
    io,         // a file or socket could not be read or written
    parse,      // text or bytes that are not in the expected format
    invalid,    // well-formed input whose values break a rule (out of range, wrong length)
    auth,       // a credential was missing, tampered with or refused
    expired,    // a credential that was good has run out: renew it and try again
    not_found,  // the thing asked for does not exist
    conflict,   // a conditional write lost against another writer
    network,    // a peer could not be reached or answered in a way we cannot use
};

const char* to_string(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::invalid;
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok() && "Result::value() on an error: test ok() first");
        return std::get<0>(m_v);
    }
    const T& value() const& {
        assert(ok() && "Result::value() on an error: test ok() first");
        return std::get<0>(m_v);
    }
    T&& value() && {
        assert(ok() && "Result::value() on an error: test ok() first");
        return std::get<0>(std::move(m_v));
    }
    T value_or(T fallback) const { return ok() ? std::get<0>(m_v) : std::move(fallback); }

    const Error& error() const {
        assert(!ok() && "Result::error() on a value: test ok() first");
        return std::get<1>(m_v);
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> m_v;
};

// For operations that return nothing but can fail.
struct Ok {};
using Status = Result<Ok>;

inline Error make_error(ErrorKind kind, std::string message) {
    return Error{kind, std::move(message)};
}

inline const char* to_string(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::io:
            return "io";
        case ErrorKind::parse:
            return "parse";
        case ErrorKind::invalid:
            return "invalid";
        case ErrorKind::auth:
            return "auth";
        case ErrorKind::expired:
            return "expired";
        case ErrorKind::not_found:
            return "not found";
        case ErrorKind::conflict:
            return "conflict";
        case ErrorKind::network:
            return "network";
    }
    return "unknown";
}

}  // namespace tavrik
