/*
 * Lexical path functions built on plain string scanning, never touching the file system. normalize
 * does the main work, splitting on "/" and keeping a stack of segments that folds "." and ".."
 * away; join, resolve and join_below assemble a string and pass it through normalize. dirname,
 * basename and extname work from the end of the path once trailing slashes are dropped.
 */
#include "webshell/groups/path_logic.h"

#include <vector>

namespace webshell::paths {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
    auto end = path.find_last_not_of('/');
    // "a/b//" gives "a/b", "///" gives "/", and "" stays "".
    return end == std::string_view::npos ? path.substr(0, path.empty() ? 0 : 1) : path.substr(0, end + 1);
}

std::string last_segment(std::string_view path) {
    auto trimmed = without_trailing_slashes(path);
    if (trimmed == "/") return {};
    auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

} // namespace

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    bool absolute = is_absolute(path);
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // The `<=` also reads the segment after the last slash, as find's npos is capped at the size;
    // "/../a/./b/.." keeps only "a" and gives "/a", while "../../a" keeps all three.
    while (start <= path.size()) {
        auto end = std::min(path.find('/', start), path.size());
        auto segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment != "..") {
            kept.push_back(segment);
        } else if (!kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (!absolute) {
            kept.push_back(segment);
        }
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    if (out.empty()) out.push_back('.');
    if (path.ends_with('/') && out != "/") out += '/';
    return out;
}

std::string join(std::span<const std::string> parts) {
    std::string joined;
    for (auto const& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
    std::string resolved;
    for (auto part = parts.rbegin(); part != parts.rend() && !is_absolute(resolved); ++part) {
        if (part->empty()) continue;
        resolved = resolved.empty() ? *part : *part + "/" + resolved;
    }
    // Example: parts "a", "/b", "c" stop at "/b" and give "/b/c"; parts "x", ".." with cwd "/home"
    // give "/home/x/.." and then "/home".
    if (!is_absolute(resolved)) resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
    auto out = normalize(resolved);
    if (out.size() > 1 && out.ends_with('/')) out.pop_back();
    return out;
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    auto trimmed = without_trailing_slashes(path);
    auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Skips the slashes before the last segment: "a//b" gives "a", and "/a" has nothing left
    // before them and gives "/".
    auto parent_end = trimmed.find_last_not_of('/', slash);
    if (parent_end == std::string_view::npos) return "/";
    return std::string(trimmed.substr(0, parent_end + 1));
}

std::string basename(std::string_view path, std::string_view ext) {
    auto name = last_segment(path);
    // The strict length test keeps basename(".js", ".js") at ".js" rather than empty.
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
    return name;
}

std::string extname(std::string_view path) {
    auto name = last_segment(path);
    auto first_of_name = name.find_first_not_of('.');
    auto dot = name.rfind('.');
    // "a.tar.gz" gives ".gz" and "a." gives "."; "..." has no name character, so no extension.
    if (first_of_name == std::string::npos || dot == std::string::npos || dot < first_of_name) return {};
    return name.substr(dot);
}

std::optional<std::string> join_below(std::string_view base, std::string_view relative) {
    if (is_absolute(relative)) return std::nullopt;
    auto inside = normalize(relative);
    // Checked after normalising, so "a/../../x" is caught as "../x", while "a/.." becomes "." and
    // yields the base itself.
    if (inside == ".." || inside.starts_with("../")) return std::nullopt;
    std::string const parts[] = {std::string(base), inside};
    return join(parts);
}

} // namespace webshell::paths
