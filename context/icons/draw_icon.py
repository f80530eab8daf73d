#!/usr/bin/env python3
"""Draws the TORVELIN application icon and writes every file that carries it.

The design is kept in a 32-unit square, so one description serves every size:

* a dark (#0d0f14) rounded square that fills the image; its outline runs one unit outside the image, so the straight
  sides are solid to the edge and only the corners are cut. The corners are quarter ellipses 9.5 units across and
  10 units down, and the outline is feathered over 1.5 pixels, which keeps the small icon from looking jagged. At
  32 pixels this leaves two clear pixels and sixteen partly transparent ones in each corner;
* a cyan (#35e4ff) capital T, the product's initial: a bar from x 9.5 to 23.5 and y 7.5 to 12.5 and a stem from
  x 14.5 to 18.5 down to y 24.5. The half-unit offsets give the letter soft edges at 32 pixels, where its solid
  strokes cover columns 10 to 22 and rows 8 to 23.

Each pixel is sampled on a 4 by 4 grid. Run the script after changing the design; it rewrites
context/default_icon.cc (the 32-pixel RGBA array that the shell embeds) and the packaging icons beside this script:
32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns. It uses the standard library only.
"""

import math
import pathlib
import struct
import zlib

DESIGN_UNITS = 32.0
BACKGROUND = (0x0D, 0x0F, 0x14)
LETTER = (0x35, 0xE4, 0xFF)

SQUARE_OVERHANG = 1.0
CORNER_RADIUS_X = 9.5
CORNER_RADIUS_Y = 10.0
FEATHER_PIXELS = 1.5

# Rectangles of the letter as (left, top, right, bottom) in design units.
LETTER_BOXES = (
    (9.5, 7.5, 23.5, 12.5),
    (14.5, 7.5, 18.5, 24.5),
)

SAMPLES = 4

HERE = pathlib.Path(__file__).resolve().parent
EMBEDDED_SIDE = 32


def square_depth(x, y):
    """Approximate signed distance (design units, positive inside) from the rounded square's outline."""
    low, high = -SQUARE_OVERHANG, DESIGN_UNITS + SQUARE_OVERHANG
    # The square is symmetric, so fold every point into the top-left quadrant.
    x = min(x - low, high - x)
    y = min(y - low, high - y)
    rx, ry = CORNER_RADIUS_X, CORNER_RADIUS_Y
    if x >= rx or y >= ry:
        return min(x, y)
    u, v = (rx - x) / rx, (ry - y) / ry
    radius = math.hypot(u, v)
    if radius == 0.0:
        return min(rx, ry)
    # First-order distance to the ellipse: the implicit function over the length of its gradient.
    gradient = math.hypot(u / rx, v / ry) / radius
    return (1.0 - radius) / gradient


def inside_letter(x, y):
    return any(left <= x < right and top <= y < bottom for left, top, right, bottom in LETTER_BOXES)


def draw(side):
    """Returns the icon as rows of (r, g, b, a) tuples, side by side pixels."""
    scale = side / DESIGN_UNITS
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    rows = []
    for py in range(side):
        row = []
        for px in range(side):
            square = 0.0
            letter = 0.0
            for oy in offsets:
                for ox in offsets:
                    x, y = (px + ox) / scale, (py + oy) / scale
                    depth_pixels = square_depth(x, y) * scale
                    square += min(1.0, max(0.0, 0.5 + depth_pixels / FEATHER_PIXELS))
                    letter += inside_letter(x, y)
            square /= SAMPLES * SAMPLES
            letter /= SAMPLES * SAMPLES
            row.append(composite(square, letter))
        rows.append(row)
    return rows


def composite(square, letter):
    """The letter over the square, straight (not premultiplied) alpha."""
    alpha = letter + square * (1.0 - letter)
    if alpha == 0.0:
        return BACKGROUND + (0,)
    rgb = tuple(
        round((fg * letter + bg * square * (1.0 - letter)) / alpha) for fg, bg in zip(LETTER, BACKGROUND)
    )
    return rgb + (round(alpha * 255),)


def png_bytes(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(channel for pixel in row for channel in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico_bytes(pngs):
    """A Windows icon whose images are stored as PNG, one per size."""
    directory = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(directory) + 16 * len(pngs)
    entries, payload = b"", b""
    for side, data in pngs:
        dimension = 0 if side >= 256 else side
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset + len(payload))
        payload += data
    return directory + entries + payload


def icns_bytes(entries):
    """An Apple icon file with PNG entries, given as (type, png) pairs."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def embedded_source(rows):
    lines = [
        "// Generated by context/icons/draw_icon.py, which holds the design: change it there and re-run the script",
        "// instead of editing this file.",
        "// The default window icon: 32 by 32 RGBA pixels, row by row from the top.",
        "",
        '#include "context/app_context.h"',
        "",
        "#include <array>",
        "",
        "namespace torvelin {",
        "namespace {",
        "",
        "constexpr std::array<std::uint8_t, 4096> icon_pixels{",
    ]
    for y, row in enumerate(rows):
        lines.append(f"    // row {y}")
        for start in range(0, len(row), 4):
            quad = row[start : start + 4]
            lines.append("    " + " ".join(f"0x{c:02x}," for pixel in quad for c in pixel))
    lines += [
        "};",
        "",
        "static_assert(icon_pixels.size() == std::size_t{default_icon_side} * default_icon_side * 4);",
        "",
        "} // namespace",
        "",
        "std::span<const std::uint8_t> default_icon_rgba() {",
        "    return icon_pixels;",
        "}",
        "",
        "} // namespace torvelin",
        "",
    ]
    return "\n".join(lines)


def main():
    small = draw(EMBEDDED_SIDE)
    (HERE.parent / "default_icon.cc").write_text(embedded_source(small))

    pngs = {EMBEDDED_SIDE: png_bytes(small)}
    for side in (16, 48, 128, 256):
        pngs[side] = png_bytes(draw(side))
    (HERE / "32x32.png").write_bytes(pngs[32])
    (HERE / "128x128.png").write_bytes(pngs[128])
    (HERE / "128x128@2x.png").write_bytes(pngs[256])
    (HERE / "icon.ico").write_bytes(ico_bytes([(side, pngs[side]) for side in (16, 32, 48, 256)]))
    (HERE / "icon.icns").write_bytes(icns_bytes([(b"ic07", pngs[128]), (b"ic08", pngs[256])]))


if __name__ == "__main__":
    main()
