#!/usr/bin/env python3
"""Draws the program's own pictures into res/images (run by hand; the
outputs are committed): the application icon, the wizard banner and the
flags of the language list (18 x 12 pixels each), each for 100 %, 150 % and
200 % of the screen's 96 dpi.

Pictures are drawn as functions of (x, y) -> (r, g, b) in the pixels of the
100 % picture (pixel centres at whole numbers) and sampled again for every
scale, several samples a pixel, so that a larger picture shows more detail
instead of larger pixels. They are written as uncompressed BMP/ICO with
nothing but the standard library."""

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
            r, g, b = (max(0, min(255, c)) for c in pixel(x, y))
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


# The scales the pictures are drawn at, in percent (the program picks the
# nearest for the screen's dpi).
SCALES = (100, 150, 200)


def scaled(length, scale):
    """A length of the 100 % picture at scale, rounded half up as the
    program rounds it."""
    return (length * scale + 50) // 100


def sampled(picture, scale, samples=4):
    """The picture at scale: each pixel the mean of samples x samples points
    of the 100 % drawing. At 100 % with one sample, the drawing itself."""
    if scale == 100 and samples == 1:
        return picture
    factor = scale / 100

    def pixel(x, y):
        total = [0, 0, 0]
        for i in range(samples):
            for j in range(samples):
                u = (x + (i + 0.5) / samples) / factor - 0.5
                v = (y + (j + 0.5) / samples) / factor - 0.5
                colour = picture(u, v)
                for k in range(3):
                    total[k] += colour[k]
        n = samples * samples
        return tuple(round(t / n) for t in total)
    return pixel


def cell(v):
    """The pixel of the 100 % picture a point lies in."""
    return math.floor(v + 0.5)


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
    # A plank with a kerf line across the lower third (pixels 8 to 78 and
    # 112 to 140 of the 100 % picture).
    if 111.5 <= y < 140.5 and 7.5 <= x < 78.5:
        colour = mix((196, 142, 84), (160, 108, 60), (y - 112) / 28)
        if abs(x - 44) < 1.5:
            colour = AMBER
    # A ring of light in the upper part.
    d = math.hypot(x - 30, y - 46)
    if 19.5 <= d < 24.5:
        colour = mix(colour, AMBER, 0.85)
    return colour


def app_icon(size):
    """The icon drawn for a size in pixels (its own drawing at every size)."""
    def pixel(x, y):
        u, v = (x + 0.5) / size, (y + 0.5) / size
        colour = mix(NAVY, TEAL, v)
        # A white saw-tooth band across the middle.
        top = 0.42 + saw_line(u * size, size / 4, 0.12 * size) / size
        if top <= v <= 0.62:
            colour = WHITE
        if v > 0.62 and abs(u - 0.5) < 0.05:
            colour = AMBER
        return colour
    return pixel


# Flags of the language list: simple drawings, 18 x 12 pixels, 24-bit.
FLAG_W, FLAG_H = 18, 12
RED = (206, 17, 38)
BLUE = (0, 56, 147)
GREEN = (0, 140, 69)
YELLOW = (252, 209, 22)
BLACK = (0, 0, 0)


def stripes(colours, vertical=False, weights=None):
    """Equal (or weighted) bands, top to bottom or left to right."""
    weights = weights or [1] * len(colours)
    total = sum(weights)

    def pixel(x, y):
        pos = (x + 0.5) / FLAG_W if vertical else (y + 0.5) / FLAG_H
        edge = 0.0
        for colour, weight in zip(colours, weights):
            edge += weight / total
            if pos < edge:
                return colour
        return colours[-1]
    return pixel


def nordic(field, cross, inner=None):
    """A cross shifted towards the hoist, optionally with an inner cross."""
    def pixel(x, y):
        x, y = cell(x), cell(y)
        if inner and (5 <= x <= 6 or 5 <= y <= 6):
            return inner
        if 4 <= x <= 7 or 4 <= y <= 7:
            return cross
        return field
    return pixel


def star_at(cx, cy, radius):
    """A five-pointed star test: inside when the point lies within the star."""
    def inside(x, y):
        dx, dy = x + 0.5 - cx, y + 0.5 - cy
        r = math.hypot(dx, dy)
        if r > radius:
            return False
        angle = math.atan2(dx, -dy) % (2 * math.pi / 5)
        # Distance to the star's edge varies between the inner and outer radius.
        t = abs(angle - math.pi / 5) / (math.pi / 5)
        return r <= radius * (0.45 + 0.55 * t ** 2)
    return inside


def flag_us(x, y):
    x, y = cell(x), cell(y)
    if x < 8 and y < 6:
        return WHITE if (x % 2 == 1 and y % 2 == 1) else (40, 60, 140)
    return RED if y % 2 == 0 else WHITE


def flag_pt(x, y):
    colour = GREEN if x < 7 else RED
    if abs(math.hypot(x + 0.5 - 7, y + 0.5 - 6) - 2.5) < 0.8:
        colour = YELLOW
    return colour


def flag_tr(x, y):
    outer = math.hypot(x + 0.5 - 7, y + 0.5 - 6) <= 3.6
    inner = math.hypot(x + 0.5 - 8, y + 0.5 - 6) <= 2.9
    if (outer and not inner) or star_at(11.5, 6, 2.2)(x, y):
        return WHITE
    return (227, 10, 23)


def flag_cn(x, y):
    return YELLOW if star_at(4, 3.5, 3)(x, y) else (222, 41, 16)


def flag_vn(x, y):
    return YELLOW if star_at(9, 6, 4.5)(x, y) else (218, 37, 29)


def flag_cz(x, y):
    # The wedge from the hoist reaches the middle of the flag.
    if x < 9 * (1 - abs(y + 0.5 - 6) / 6):
        return (17, 69, 126)
    return WHITE if y < 6 else (215, 20, 26)


def flag_gr(x, y):
    x, y = cell(x), cell(y)
    if x < 7 and y < 7:
        return WHITE if (x == 3 or y == 3) else (13, 94, 175)
    band = int(y * 9 // FLAG_H)
    return (13, 94, 175) if band % 2 == 0 else WHITE


def flag_il(x, y):
    if 0.5 <= y < 2.5 or 8.5 <= y < 10.5:
        return BLUE
    # The star as the outline of two triangles around the centre.
    dx, dy = x + 0.5 - 9, y + 0.5 - 6
    if abs(max(-dy, abs(dx) * 0.866 + dy * 0.5) - 1.6) < 0.45 or \
            abs(max(dy, abs(dx) * 0.866 - dy * 0.5) - 1.6) < 0.45:
        return BLUE
    return WHITE


def flag_jp(x, y):
    return (188, 0, 45) if math.hypot(x + 0.5 - 9, y + 0.5 - 6) <= 3.6 else WHITE


def flag_rs(x, y):
    colour = stripes([(198, 54, 60), (12, 64, 118), WHITE])(x, y)
    # A small shield on the hoist side.
    x, y = cell(x), cell(y)
    if 4 <= x <= 6 and 3 <= y <= 7:
        colour = (198, 54, 60) if (x + y) % 2 == 0 else WHITE
    return colour


# Icon id, file name and picture, in the order of the language table.
FLAGS = [
    (144, "flag_fr", stripes([(0, 35, 149), WHITE, (237, 41, 57)], vertical=True)),
    (145, "flag_us", flag_us),
    (141, "flag_de", stripes([BLACK, (221, 0, 0), (255, 206, 0)])),
    (143, "flag_es", stripes([(170, 21, 27), (241, 191, 0), (170, 21, 27)], weights=[1, 2, 1])),
    (148, "flag_pt", flag_pt),
    (147, "flag_nl", stripes([(174, 28, 40), WHITE, (33, 70, 139)])),
    (142, "flag_dk", nordic((200, 16, 46), WHITE)),
    (149, "flag_tr", flag_tr),
    (150, "flag_bg", stripes([WHITE, (0, 150, 110), (214, 38, 18)])),
    (151, "flag_ro", stripes([(0, 43, 127), YELLOW, RED], vertical=True)),
    (152, "flag_cn", flag_cn),
    (146, "flag_it", stripes([GREEN, WHITE, RED], vertical=True)),
    (153, "flag_cz", flag_cz),
    (154, "flag_no", nordic((186, 12, 47), WHITE, (0, 32, 91))),
    (155, "flag_gr", flag_gr),
    (156, "flag_pl", stripes([WHITE, (220, 20, 60)])),
    (157, "flag_il", flag_il),
    (158, "flag_vn", flag_vn),
    (160, "flag_jp", flag_jp),
    (161, "flag_hu", stripes([(205, 42, 62), WHITE, (67, 111, 77)])),
    (162, "flag_rs", flag_rs),
]


BANNER_W, BANNER_H = 87, 171
# The icon's sizes: the large icon (32 at 100 %) and the small one (16) at
# every scale.
ICON_SIZES = (32, 16, 48, 24, 64)


def banner_file(scale):
    return "banner.bmp" if scale == 100 else "banner_%d.bmp" % scale


def main():
    os.makedirs(OUT, exist_ok=True)
    write_ico(os.path.join(OUT, "app.ico"), [(n, n, sampled(app_icon(n), 100)) for n in ICON_SIZES])
    for scale in SCALES:
        write_bmp8(os.path.join(OUT, banner_file(scale)), scaled(BANNER_W, scale), scaled(BANNER_H, scale),
                   sampled(banner, scale))
    for _, name, picture in FLAGS:
        write_ico(os.path.join(OUT, name + ".ico"),
                  [(scaled(FLAG_W, scale), scaled(FLAG_H, scale), sampled(picture, scale)) for scale in SCALES])
    return 0


if __name__ == "__main__":
    sys.exit(main())
