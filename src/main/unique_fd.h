#pragma once
// Sole owner of a file descriptor: closes it when destroyed, moves but never copies.

#include <unistd.h>

#include <utility>

namespace torvelin {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives up ownership without closing; the caller now owns the descriptor.
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

    // Closes the owned descriptor, if any, and takes `fd` instead. On Linux a close interrupted by a
    // signal has still released the descriptor, so it is never retried.
    void reset(int fd = -1) {
        int const old = std::exchange(m_fd, fd);
        if (old >= 0) ::close(old);
    }

private:
    int m_fd = -1;
};

}  // namespace torvelin
