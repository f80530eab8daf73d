#pragma once
// The capability: which windows, from which pages, hold which permissions. The program has one,
// and it is resolved into grants when the access rules are built.

#include <span>
#include <string_view>

namespace torvelin::acl {

struct Capability {
    // Window-label patterns.
    std::span<const std::string_view> windows;
    // Whether pages of the window shell's local scheme hold the permissions.
    bool local = false;
    // Origin patterns of the remote pages that hold them.
    std::span<const std::string_view> remote_urls;
    // "<manifest key>:<permission or set>", as "core:default" or "opener:allow-open-url".
    std::span<const std::string_view> permissions;
};

Capability main_capability();

} // namespace torvelin::acl
