#!/usr/bin/env python3
"""Draws the program's own pictures into res/images (run by hand; the
outputs are committed): the application icon and the wizard banner.

Pictures are drawn as functions of (x, y) -> (r, g, b) and written as
uncompressed BMP/ICO with nothing but the standard library."""

import math
import os
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "images")


def bmp_info_header(width, height, bits, colours=0):
    row = ((width * bits + 31) // 32) * 4
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, row * height, 2835, 2835,
                       colours, colours)


def rows_24(width, height, pixel):
    row_bytes = ((width * 24 + 31) // 32) * 4
    out = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\0" * (row_bytes - len(line))
        out += line
    return bytes(out)


def and_mask(width, height):
    row_bytes = ((width + 31) // 32) * 4
    return b"\0" * (row_bytes * height)  # every pixel opaque


def write_ico(path, images):
    """images: list of (width, height, pixel function); 24-bit entries."""
    header = struct.pack("<HHH", 0, 1, len(images))
    blobs = []
    for w, h, pixel in images:
        blob = bmp_info_header(w, h * 2, 24) + rows_24(w, h, pixel) + and_mask(w, h)
        blobs.append((w, h, blob))
    offset = 6 + 16 * len(blobs)
    entries = b""
    for w, h, blob in blobs:
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 24, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(header + entries + b"".join(b for _, _, b in blobs))


def write_bmp8(path, width, height, pixel):
    """A 256-colour BMP: the picture is quantised to a 6x7x6 colour cube."""
    levels_r, levels_g, levels_b = 6, 7, 6
    palette = []
    for r in range(levels_r):
        for g in range(levels_g):
            for b in range(levels_b):
                palette.append((round(r * 255 / (levels_r - 1)), round(g * 255 / (levels_g - 1)),
                                round(b * 255 / (levels_b - 1))))
    while len(palette) < 256:
        palette.append((255, 255, 255))
    row_bytes = ((width * 8 + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            # Ordered dithering keeps the gradient smooth with few colours.
            t = ((x % 2) * 2 + (y % 2) * 3) % 4 / 4 - 0.375
            qr = min(levels_r - 1, max(0, round(r / 255 * (levels_r - 1) + t)))
            qg = min(levels_g - 1, max(0, round(g / 255 * (levels_g - 1) + t)))
            qb = min(levels_b - 1, max(0, round(b / 255 * (levels_b - 1) + t)))
            line.append((qr * levels_g + qg) * levels_b + qb)
        line += b"\0" * (row_bytes - len(line))
        data += line
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = bmp_info_header(width, height, 8, 256)
    offset = 14 + len(info) + len(pal)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + pal + bytes(data))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


NAVY = (16, 40, 96)
TEAL = (24, 128, 150)
AMBER = (244, 176, 48)
WHITE = (255, 255, 255)


def saw_line(x, period, depth):
    """Height of a saw-tooth edge at x."""
    return (x % period) / period * depth


def banner(x, y, w=87, h=171):
    colour = mix(NAVY, TEAL, y / h)
    # A saw blade edge running down the banner.
    edge = 58 + saw_line(y, 12, 10)
    if x > edge:
        colour = mix(colour, WHITE, 0.18)
    # A plank with a kerf line across the lower third.
    if 112 <= y <= 140 and 8 <= x <= 78:
        colour = mix((196, 142, 84), (160, 108, 60), (y - 112) / 28)
        if abs(x - 44) <= 1:
            colour = AMBER
    # A ring of light in the upper part.
    d = math.hypot(x - 30, y - 46)
    if 20 <= d <= 24:
        colour = mix(colour, AMBER, 0.85)
    return colour


def app_icon(size):
    def pixel(x, y):
        u, v = x / size, y / size
        colour = mix(NAVY, TEAL, v)
        # A white saw-tooth band across the middle.
        top = 0.42 + saw_line(u * size, size / 4, 0.12 * size) / size
        if top <= v <= 0.62:
            colour = WHITE
        if v > 0.62 and abs(u - 0.5) < 0.05:
            colour = AMBER
        return colour
    return pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    write_ico(os.path.join(OUT, "app.ico"), [(32, 32, app_icon(32)), (16, 16, app_icon(16)),
                                             (48, 48, app_icon(48))])
    write_bmp8(os.path.join(OUT, "banner.bmp"), 87, 171, banner)
    return 0


if __name__ == "__main__":
    sys.exit(main())
