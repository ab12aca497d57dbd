#pragma once

#include <utility>

namespace vessora::db {

/// Sole owner of one Firebird interface pointer. Move-only. The destructor only release()s:
/// the owner of a handle that needs a server call to end (commit, detach, close, free) makes
/// that call itself and then drop()s, because a successful call already released the interface.
template <class T> class Handle {
public:
    Handle() = default;
    explicit Handle(T* p) noexcept : p_(p) {}
    Handle(Handle&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    /// Forgets the pointer without releasing it (after a successful commit, detach, ...).
    void drop() noexcept { p_ = nullptr; }

    /// Releases the interface without any server call, as when the peer is gone.
    void reset() noexcept {
        if (p_)
            std::exchange(p_, nullptr)->release();
    }

private:
    T* p_ = nullptr;
};

} // namespace vessora::db
