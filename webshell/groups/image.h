#pragma once
// Images that the shell keeps as resources for a page: RGBA pixels, four bytes a pixel, row by row
// from the top, without padding.

#include "webshell/detail/resources.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

namespace webshell::detail {

struct Image : Resource {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Any 8-bit pixbuf, with or without alpha (opaque then), whatever its row stride.
Image image_from_pixbuf(GdkPixbuf* pixbuf);

} // namespace webshell::detail
