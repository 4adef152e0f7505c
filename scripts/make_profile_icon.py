#!/usr/bin/env python3
"""Draws the launcher profile icon (resources/profile.png): a 32 x 32 RGBA emblem of four
mosaic tiles inside a rounded dark frame, with a light diamond over their meeting point.
Prints the file's Base64 text, which is also the built-in icon in src/launchers/profile_icon.cpp.

    scripts/make_profile_icon.py [OUTPUT]
"""
import base64
import struct
import sys
import zlib

SIZE = 32
FRAME = (28, 32, 48, 255)
TILES = [(38, 166, 154, 255), (255, 179, 0, 255), (126, 87, 194, 255), (236, 64, 122, 255)]
DIAMOND = (250, 250, 245, 255)
CLEAR = (0, 0, 0, 0)


def inside_rounded_square(x, y, radius=6):
    lo, hi = radius, SIZE - 1 - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y):
    if not inside_rounded_square(x, y):
        return CLEAR
    # Tiles span 4..14 and 17..27 on each axis; the rest is frame and grout.
    if abs(x - 15.5) + abs(y - 15.5) <= 4:
        return DIAMOND
    col = 0 if 4 <= x <= 14 else 1 if 17 <= x <= 27 else None
    row = 0 if 4 <= y <= 14 else 1 if 17 <= y <= 27 else None
    if col is None or row is None:
        return FRAME
    return TILES[row * 2 + col]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes():
    raw = bytearray()
    for y in range(SIZE):
        raw.append(0)  # filter: none
        for x in range(SIZE):
            raw.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/profile.png"
    data = png_bytes()
    with open(out, "wb") as f:
        f.write(data)
    print(base64.b64encode(data).decode("ascii"))


if __name__ == "__main__":
    main()
