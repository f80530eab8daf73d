#pragma once
// Lexical POSIX path arithmetic for the path group: nothing here touches the file system, so "a/.."
// is "." even when "a" is a symbolic link. Paths are "/"-separated text.
//
// Trailing slash: `normalize` and `join` keep one when the input ends in a slash (it marks a
// directory); `resolve` and `dirname` never leave one, except for the root "/" itself.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace webshell::paths {

bool is_absolute(std::string_view path);

// Drops empty and "." segments and folds "x/.." away; ".." above the root stays at the root, and
// leading ".." segments of a relative path are kept. An empty path is ".".
std::string normalize(std::string_view path);

// The non-empty parts joined by "/", then normalised; "." when every part is empty.
std::string join(std::span<const std::string> parts);

// Works from the last part back to the nearest absolute one, then puts `cwd` in front when none is
// absolute; the result is normalised and absolute whenever `cwd` is.
std::string resolve(std::span<const std::string> parts, std::string_view cwd);

// The path without its last segment: "." for a single relative segment, "/" below the root.
std::string dirname(std::string_view path);

// The last segment ("" for the root). `ext` is taken off its end, unless nothing would be left.
std::string basename(std::string_view path, std::string_view ext = {});

// The last segment's text from its last dot on, "" without one. Leading dots belong to the name,
// so ".bashrc" and ".." have no extension.
std::string extname(std::string_view path);

// `relative` joined below `base`; none when it is absolute or climbs out of `base` with "..".
std::optional<std::string> join_below(std::string_view base, std::string_view relative);

} // namespace webshell::paths
