// Semantic Versioning 2.0.0: "MAJOR.MINOR.PATCH", then optionally "-" and dot-separated pre-release identifiers,
// then optionally "+" and dot-separated build identifiers. Anything else is rejected rather than guessed at.

#include "webshell/context.h"

#include <algorithm>
#include <charconv>

namespace webshell {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_all_digits(std::string_view text) {
    return std::ranges::all_of(text, is_digit);
}

// A numeric part: digits only, no leading zero unless it is "0", and small enough for 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || !is_all_digits(text) || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Splits on '.', keeping empty pieces: "", "1..2" and a trailing '.' all show up as empty identifiers.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        auto const dot = text.find('.');
        pieces.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(dot + 1);
    }
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_without_leading_zero) {
    std::vector<std::string> identifiers;
    for (auto const piece : split_dots(text)) {
        if (piece.empty() || !std::ranges::all_of(piece, is_identifier_char)) {
            return std::nullopt;
        }
        if (numeric_without_leading_zero && piece.size() > 1 && piece.front() == '0' && is_all_digits(piece)) {
            return std::nullopt;
        }
        identifiers.emplace_back(piece);
    }
    return identifiers;
}

std::string join_dots(std::vector<std::string> const& identifiers) {
    std::string text;
    for (auto const& identifier : identifiers) {
        if (!text.empty()) {
            text += '.';
        }
        text += identifier;
    }
    return text;
}

} // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;

    // Build metadata starts at the first '+'; it may contain '-', so it is cut off before the pre-release.
    if (auto const plus = text.find('+'); plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build) {
            return std::nullopt;
        }
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    if (auto const dash = text.find('-'); dash != std::string_view::npos) {
        auto pre_release = parse_identifiers(text.substr(dash + 1), true);
        if (!pre_release) {
            return std::nullopt;
        }
        version.pre_release = std::move(*pre_release);
        text = text.substr(0, dash);
    }

    auto const core = split_dots(text);
    if (core.size() != 3) {
        return std::nullopt;
    }
    auto const major = parse_number(core[0]);
    auto const minor = parse_number(core[1]);
    auto const patch = parse_number(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string SemanticVersion::to_string() const {
    std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    if (!pre_release.empty()) {
        text += '-' + join_dots(pre_release);
    }
    if (!build.empty()) {
        text += '+' + join_dots(build);
    }
    return text;
}

} // namespace webshell
