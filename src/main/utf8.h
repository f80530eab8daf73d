#pragma once
// UTF-8 checks for text that other programs hand us: the kernel's runtime file and its standard error.

#include <string>
#include <string_view>

namespace torvelin {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no truncated sequence at the end.
bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes`, replacing each maximal ill-formed subpart by U+FFFD: a lead byte and the
// continuation bytes that could still have completed it count as one error, and the byte that
// broke the sequence starts afresh. So "\xF0\x9F\x98" at the end gives one U+FFFD and "\xC3\x28"
// gives U+FFFD followed by "(".
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace torvelin
