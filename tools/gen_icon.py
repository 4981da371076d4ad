#!/usr/bin/env python3
"""Draws the program icon and writes resources/lumastrand.ico: one icon group of
fourteen PNG-compressed 32-bit images (16 to 256 pixels).

The picture: a dark navy rounded square, four gold corner brackets like the
framing marks of a camera display, a gold-framed landscape (mountains and a sun)
in the middle, and a small orange-red recording dot in the upper right corner.

    tools/gen_icon.py                 writes resources/lumastrand.ico
    tools/gen_icon.py --check FILE    fails unless FILE holds exactly these images
                                      (compared pixel by pixel after decoding, so a
                                      different zlib does not matter)

Only the standard library: shapes are sampled 4 x 4 times per pixel.
"""
import os
import struct
import sys
import zlib

SIZES = [16, 20, 24, 28, 32, 40, 48, 56, 64, 72, 80, 96, 128, 256]
SAMPLES = 4

NAVY = (16, 27, 52)
GOLD = (232, 182, 74)
SKY = (44, 78, 128)
MOUNTAIN_FAR = (86, 112, 150)
MOUNTAIN_NEAR = (58, 96, 84)
SUN = (250, 214, 120)
RED = (255, 69, 34)


def in_rounded_square(x, y, margin, radius):
    lo, hi = margin, 1.0 - margin
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_rect(x, y, left, top, right, bottom):
    return left <= x <= right and top <= y <= bottom


def in_bracket(x, y):
    # Mirror into the top-left corner: an L of two bars.
    mx = x if x < 0.5 else 1.0 - x
    my = y if y < 0.5 else 1.0 - y
    inset, arm, thick = 0.13, 0.20, 0.055
    horizontal = in_rect(mx, my, inset, inset, inset + arm, inset + thick)
    vertical = in_rect(mx, my, inset, inset, inset + thick, inset + arm)
    return horizontal or vertical


def in_triangle(x, y, apex_x, apex_y, half_base, base_y):
    if y < apex_y or y > base_y:
        return False
    half = half_base * (y - apex_y) / (base_y - apex_y)
    return abs(x - apex_x) <= half


FRAME = (0.27, 0.34, 0.73, 0.68)
FRAME_LINE = 0.035


def colour_at(x, y):
    """The colour at a point of the unit square, or None where it is transparent."""
    if not in_rounded_square(x, y, 0.03, 0.19):
        return None
    if (x - 0.755) ** 2 + (y - 0.245) ** 2 <= 0.05 ** 2:
        return RED
    if in_bracket(x, y):
        return GOLD
    left, top, right, bottom = FRAME
    if in_rect(x, y, left, top, right, bottom):
        inner = (left + FRAME_LINE, top + FRAME_LINE, right - FRAME_LINE, bottom - FRAME_LINE)
        if not in_rect(x, y, *inner):
            return GOLD
        if in_triangle(x, y, 0.56, 0.45, 0.17, inner[3]):
            return MOUNTAIN_NEAR
        if in_triangle(x, y, 0.40, 0.50, 0.15, inner[3]):
            return MOUNTAIN_FAR
        if (x - 0.39) ** 2 + (y - 0.44) ** 2 <= 0.045 ** 2:
            return SUN
        return SKY
    return NAVY


def draw(size):
    """RGBA rows, top row first: each pixel the average of its samples."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = SAMPLES * SAMPLES
            if a == 0:
                row += bytes(4)
            else:
                # Colour of the covered part, coverage as alpha.
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, blob in images:
        edge = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return out + entries + data


def read_ico(blob):
    """(size, RGBA rows) of every image in an .ico of PNG images."""
    _, kind, count = struct.unpack_from("<HHH", blob, 0)
    if kind != 1:
        raise ValueError("not an icon file")
    images = []
    for i in range(count):
        w, h, _, _, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", blob, 6 + 16 * i)
        data = blob[offset:offset + length]
        if data[:8] != b"\x89PNG\r\n\x1a\n" or planes != 1 or bits != 32:
            raise ValueError("image %d is not a 32-bit PNG" % i)
        pos, idat, size = 8, b"", None
        while pos < len(data):
            (n,) = struct.unpack_from(">I", data, pos)
            ckind = data[pos + 4:pos + 8]
            body = data[pos + 8:pos + 8 + n]
            if ckind == b"IHDR":
                size, height, depth, colour = struct.unpack_from(">IIBB", body, 0)
                if height != size or depth != 8 or colour != 6 or (w or 256) != size or (h or 256) != size:
                    raise ValueError("image %d has an unexpected header" % i)
            elif ckind == b"IDAT":
                idat += body
            pos += 12 + n
        raw = zlib.decompress(idat)
        stride = size * 4 + 1
        rows = []
        for y in range(size):
            if raw[y * stride] != 0:
                raise ValueError("image %d uses a row filter this checker does not read" % i)
            rows.append(raw[y * stride + 1:(y + 1) * stride])
        images.append((size, rows))
    return images


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    drawn = [(size, draw(size)) for size in SIZES]
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], "rb") as f:
            stored = read_ico(f.read())
        if [s for s, _ in stored] != SIZES:
            print("icon sizes differ: %s" % [s for s, _ in stored])
            return 1
        for (size, want), (_, have) in zip(drawn, stored):
            if want != have:
                print("the %d pixel image differs from the drawing; run tools/gen_icon.py" % size)
                return 1
        print("icon matches its drawing (%d images)" % len(SIZES))
        return 0
    if len(sys.argv) != 1:
        print(__doc__)
        return 2
    target = os.path.join(here, "..", "resources", "lumastrand.ico")
    with open(target, "wb") as f:
        f.write(ico([(size, png(size, rows)) for size, rows in drawn]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
