#include "src/main/utf8.h"

#include <cstddef>
#include <cstdint>

namespace torvelin {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// One step of the decoder: either a whole well-formed sequence or the maximal ill-formed subpart
// that starts at the position, never empty.
struct Sequence {
    std::size_t length;
    bool valid;
};

struct LeadRule {
    std::size_t length;        // bytes of the whole sequence
    std::uint8_t second_low;   // the second byte's allowed range, which excludes overlong forms,
    std::uint8_t second_high;  // surrogates and code points above U+10FFFF
};

// The well-formed sequences, by lead byte; a length of 0 marks a byte that can never lead.
constexpr LeadRule lead_rule(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    return {0, 0, 0};
}

Sequence next_sequence(std::string_view bytes, std::size_t pos) {
    auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::uint8_t const lead = byte_at(pos);
    if (lead < 0x80) return {1, true};
    LeadRule const rule = lead_rule(lead);
    if (rule.length == 0) return {1, false};
    std::size_t taken = 1;
    while (taken < rule.length) {
        if (pos + taken >= bytes.size()) return {taken, false};
        std::uint8_t const next = byte_at(pos + taken);
        std::uint8_t const low = taken == 1 ? rule.second_low : 0x80;
        std::uint8_t const high = taken == 1 ? rule.second_high : 0xBF;
        if (next < low || next > high) return {taken, false};
        ++taken;
    }
    return {taken, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        Sequence const sequence = next_sequence(bytes, pos);
        if (!sequence.valid) return false;
        pos += sequence.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        Sequence const sequence = next_sequence(bytes, pos);
        if (sequence.valid) {
            text.append(bytes.substr(pos, sequence.length));
        } else {
            text.append(REPLACEMENT_CHARACTER);
        }
        pos += sequence.length;
    }
    return text;
}

}  // namespace torvelin
