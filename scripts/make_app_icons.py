#!/usr/bin/env python3
"""Draws the application icon set (resources/icons/): the emblem of the launcher profile icon
at 16, 32, 48, 64, 128 and 256 pixels. The 32-pixel file is the profile icon itself; the other
sizes draw the same shapes smoothly, sampling each pixel 4 x 4 times.

    scripts/make_app_icons.py [OUTPUT_DIR]
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_profile_icon as emblem  # noqa: E402

# Output files: name and size. 128x128@2x is the 256-pixel drawing.
FILES = [("16x16.png", 16), ("32x32.png", 32), ("48x48.png", 48), ("64x64.png", 64),
         ("128x128.png", 128), ("128x128@2x.png", 256)]
SAMPLES = 4


def emblem_colour(u, v):
    """The colour at a point of the 32-unit drawing (continuous coordinates)."""
    radius = 6.5
    cx = min(max(u, radius), 32 - radius)
    cy = min(max(v, radius), 32 - radius)
    if (u - cx) ** 2 + (v - cy) ** 2 > radius ** 2:
        return emblem.CLEAR
    if abs(u - 16) + abs(v - 16) <= 4.5:
        return emblem.DIAMOND
    col = 0 if 4 <= u < 15 else 1 if 17 <= u < 28 else None
    row = 0 if 4 <= v < 15 else 1 if 17 <= v < 28 else None
    if col is None or row is None:
        return emblem.FRAME
    return emblem.TILES[row * 2 + col]


def smooth_pixel(x, y, size):
    total = [0.0, 0.0, 0.0, 0.0]
    for i in range(SAMPLES):
        for j in range(SAMPLES):
            u = (x + (i + 0.5) / SAMPLES) * 32 / size
            v = (y + (j + 0.5) / SAMPLES) * 32 / size
            r, g, b, a = emblem_colour(u, v)
            total[0] += r * a
            total[1] += g * a
            total[2] += b * a
            total[3] += a
    alpha = total[3] / (SAMPLES * SAMPLES)
    if total[3] == 0:
        return (0, 0, 0, 0)
    return tuple(round(c / total[3]) for c in total[:3]) + (round(alpha),)


def png_bytes(size, pixel):
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            raw.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + emblem.chunk(b"IHDR", header)
            + emblem.chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + emblem.chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/icons"
    os.makedirs(out, exist_ok=True)
    for name, size in FILES:
        if size == 32:
            data = emblem.png_bytes()
        else:
            data = png_bytes(size, lambda x, y, s=size: smooth_pixel(x, y, s))
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(name)


if __name__ == "__main__":
    main()
