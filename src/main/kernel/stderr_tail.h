#pragma once
// The last few kilobytes of what the kernels of this process wrote to standard error, kept so that
// a kernel that dies during start-up can be reported with its own last words.
//
// One tail is shared by every launch: each launch's reader thread appends to it and the text is
// never cleared, so the output of an earlier, failed launch stays in front of a later one's.

#include "src/main/unique_fd.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace torvelin {

inline constexpr std::size_t STDERR_TAIL_LIMIT = 4096;

// Lock-guarded UTF-8 text of at most STDERR_TAIL_LIMIT bytes that always begins with a whole
// character. The lock guards this text and nothing else.
class StderrTail {
public:
    // Decodes `raw_bytes` on their own (a character split across two chunks becomes replacement
    // characters), appends them, and drops whole characters from the front beyond the limit, so
    // between STDERR_TAIL_LIMIT - 3 and STDERR_TAIL_LIMIT bytes remain once the limit is reached.
    void append_chunk(std::string_view raw_bytes);

    std::string copy() const;

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// Thread body: reads `pipe` in chunks of STDERR_TAIL_LIMIT bytes into `tail` until the end of the
// stream or any read error (an interrupted read included), then closes the pipe.
void stderr_tail_thread(std::shared_ptr<StderrTail> tail, UniqueFd pipe);

}  // namespace torvelin
