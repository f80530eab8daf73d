#include "src/main/kernel/stderr_tail.h"

#include "src/main/utf8.h"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace torvelin {

namespace {

bool is_continuation_byte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Where to cut `text` (valid UTF-8) so that at most `limit` bytes remain, moved forward to the next
// character start when the plain cut would split a character.
std::size_t front_cut(std::string const& text, std::size_t limit) {
    if (text.size() <= limit) return 0;
    std::size_t cut = text.size() - limit;
    while (cut < text.size() && is_continuation_byte(text[cut])) ++cut;
    return cut;
}

}  // namespace

void StderrTail::append_chunk(std::string_view raw_bytes) {
    std::string const decoded = decode_utf8_lossy(raw_bytes);
    std::lock_guard const lock(m_mutex);
    m_text += decoded;
    m_text.erase(0, front_cut(m_text, STDERR_TAIL_LIMIT));
}

std::string StderrTail::copy() const {
    std::lock_guard const lock(m_mutex);
    return m_text;
}

void stderr_tail_thread(std::shared_ptr<StderrTail> tail, UniqueFd pipe) {
    std::array<char, STDERR_TAIL_LIMIT> buffer;
    while (true) {
        ssize_t const got = ::read(pipe.get(), buffer.data(), buffer.size());
        // An interrupted read is retried: giving up would close the pipe under a live kernel,
        // whose next write to standard error would then fail.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        tail->append_chunk(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    pipe.reset();
    tail.reset();
}

}  // namespace torvelin
