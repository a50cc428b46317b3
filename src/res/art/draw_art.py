#!/usr/bin/env python3
"""Draws the program's icons and cursors and writes them as .ico/.cur files.

The images are small pixel drawings kept here as code, so they can be changed and
redrawn with `python3 src/res/art/draw_art.py`; the written files are checked in and a
build never runs this script.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def blank(size):
    return [[(0, 0, 0, 0)] * size for _ in range(size)]


def fill(image, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(image), y1)):
        for x in range(max(0, x0), min(len(image), x1)):
            image[y][x] = colour


def rounded_square(image, margin, radius, colour):
    size = len(image)
    lo, hi = margin, size - margin
    for y in range(lo, hi):
        for x in range(lo, hi):
            cx = min(max(x, lo + radius), hi - 1 - radius)
            cy = min(max(y, lo + radius), hi - 1 - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                image[y][x] = colour


def log_icon(size, frame, row, mark):
    """A rounded panel with list rows; one row highlighted, as in the log list."""
    image = blank(size)
    margin = max(1, size // 16)
    rounded_square(image, margin, max(2, size // 6), frame)
    inner = margin + max(2, size // 8)
    step = max(3, size // 6)
    thick = max(1, size // 16)
    y = inner
    index = 0
    while y + thick <= size - inner:
        colour = mark if index == 1 else row
        width_end = size - inner - (size // 5 if index % 2 else 0)
        fill(image, inner, y, width_end, y + thick, colour)
        y += step
        index += 1
    return image


HAND = [
    "....XX..........",
    "...X..X.........",
    "...X..X.........",
    "...X..X.........",
    "...X..XXX.......",
    "...X..X..XXX....",
    "...X..X..X..XX..",
    "XX.X..X..X..X.X.",
    "X.XX........X..X",
    "X..X...........X",
    ".X.............X",
    ".X.............X",
    "..X............X",
    "..X...........X.",
    "...X..........X.",
    "...X.........X..",
    "....X........X..",
    "....XXXXXXXXXX..",
]


def hand_cursor(busy):
    """A pointing hand (black outline, white inside); with an hourglass when busy."""
    size = 32
    image = blank(size)
    rows = len(HAND)
    for y, line in enumerate(HAND):
        inside = False
        for x, ch in enumerate(line):
            if ch == "X":
                image[y][x] = (0, 0, 0, 255)
    # Fill the inside of each row between its outermost outline pixels.
    for y, line in enumerate(HAND):
        xs = [x for x, ch in enumerate(line) if ch == "X"]
        if len(xs) >= 2:
            for x in range(xs[0] + 1, xs[-1]):
                if image[y][x][3] == 0:
                    image[y][x] = (255, 255, 255, 255)
    if busy:
        ox, oy = 18, 14
        glass = [
            "XXXXXXXXX",
            "X.......X",
            ".X.....X.",
            "..X...X..",
            "...X.X...",
            "...X.X...",
            "..X...X..",
            ".X..o..X.",
            "X..ooo..X",
            "XXXXXXXXX",
        ]
        for y, line in enumerate(glass):
            for x, ch in enumerate(line):
                if ch == "X":
                    image[oy + y][ox + x] = (0, 0, 0, 255)
                elif ch == "o":
                    image[oy + y][ox + x] = (30, 90, 200, 255)
        for y in range(1, len(glass) - 1):
            xs = [x for x, ch in enumerate(glass[y]) if ch == "X"]
            for x in range(xs[0] + 1, xs[-1]):
                if image[oy + y][ox + x][3] == 0:
                    image[oy + y][ox + x] = (255, 255, 255, 255)
    _ = rows
    return image, (5, 0)


def dib(image):
    """A 32-bit DIB with its AND mask, as icon and cursor files hold them."""
    size = len(image)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b, a = image[y][x]
            pixels += bytes((b, g, r, a))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(stride)
        for x in range(size):
            if image[y][x][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(pixels) + bytes(mask)


def write_group(path, kind, images):
    """kind 1 = icon (planes, bit count), 2 = cursor (hot spot x, y)."""
    blobs = [dib(image) for image, _ in images]
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for (image, extra), blob in zip(images, blobs):
        size = len(image)
        a, b = (1, 32) if kind == 1 else extra
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, a, b, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


def main():
    blue = (24, 70, 150, 255)
    green = (30, 120, 70, 255)
    white = (245, 248, 252, 255)
    orange = (250, 170, 40, 255)
    write_group(os.path.join(HERE, "vantrel.ico"), 1,
                [(log_icon(s, blue, white, orange), None) for s in (16, 32, 48)])
    write_group(os.path.join(HERE, "vantrel_small.ico"), 1,
                [(log_icon(s, green, white, orange), None) for s in (16, 32)])
    write_group(os.path.join(HERE, "link.cur"), 2, [hand_cursor(False)])
    write_group(os.path.join(HERE, "link_busy.cur"), 2, [hand_cursor(True)])


if __name__ == "__main__":
    main()
