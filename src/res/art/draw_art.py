#!/usr/bin/env python3
"""Draws the program's icons, cursors and toolbar images and writes them as .ico, .cur
and .bmp files.

The images are small pixel drawings kept here as code, so they can be changed and
redrawn with `python3 src/res/art/draw_art.py`; the written files are checked in and a
build never runs this script. Given a folder, it writes the files there instead
(tests/res/art_test.py compares them with the checked-in ones).
"""
import os
import struct
import sys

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


# The toolbar's images are drawn as shapes on a 16-unit square and rendered at each
# pixel size with 4 x 4 samples a pixel, so the 16- and 24-pixel strips show the same
# drawing with smooth edges.
SAMPLES = 4


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def stroke(x0, y0, x1, y1, width):
    """A line with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def render(layers, size):
    """Paints the layers (shape, colour) in order and averages each pixel's samples."""
    image = blank(size)
    n = size * SAMPLES
    scale = 16.0 / n
    for py in range(size):
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px * SAMPLES + sx + 0.5) * scale
                    y = (py * SAMPLES + sy + 0.5) * scale
                    colour = None
                    for shape, fill_colour in layers:
                        if shape(x, y):
                            colour = fill_colour
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 255
            if a:
                # Straight (not premultiplied) colour, as a 32-bit image list expects.
                k = 255.0 / a
                image[py][px] = (round(r * k), round(g * k), round(b * k), round(a / (SAMPLES * SAMPLES)))
    return image


INK = (40, 48, 64)
PAPER = (252, 252, 250)
ROW = (120, 138, 165)


def page_with_rows(x0, y0, x1, y1, rows):
    layers = [(rect(x0, y0, x1, y1), INK), (rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1), PAPER)]
    for top in rows:
        layers.append((rect(x0 + 2.2, top, x1 - 2.2, top + 1.4), ROW))
    return layers


def open_image():
    brown, back, front = (140, 92, 20), (236, 184, 64), (255, 214, 102)
    return [(rounded_rect(1, 3, 15, 14.5, 1), brown), (rect(1, 2, 7, 5), brown),
            (rect(2, 3, 6, 5), back), (rect(2, 4, 14, 13.5), back),
            (polygon([(0.6, 14.5), (3.4, 6.6), (16, 6.6), (13.2, 14.5)]), brown),
            (polygon([(2.0, 13.5), (4.2, 7.6), (14.6, 7.6), (12.4, 13.5)]), front)]


def save_image():
    dark, body, metal = (18, 46, 110), (48, 98, 190), (214, 220, 232)
    return [(rounded_rect(1, 1, 15, 15, 1.5), dark), (rounded_rect(2, 2, 14, 14, 0.8), body),
            (rect(4.5, 1, 11.5, 6), dark), (rect(5.3, 1.6, 10.7, 5.4), metal), (rect(8.6, 2.3, 10, 4.8), dark),
            (rect(3.6, 8.6, 12.4, 15), dark), (rect(4.4, 9.4, 11.6, 15), PAPER),
            (rect(5.4, 10.8, 10.6, 11.6), ROW), (rect(5.4, 12.6, 10.6, 13.4), ROW)]


def capture_image():
    return [(disc(8, 8, 7), (110, 16, 16)), (disc(8, 8, 5.8), (222, 48, 36)), (disc(6.2, 6.0, 1.9), (250, 150, 136))]


def auto_scroll_image():
    green, dark = (34, 140, 64), (18, 84, 36)
    layers = page_with_rows(0.5, 0.5, 10, 12, [2.5, 5.3, 8.1])
    layers += [(rect(11.2, 0.8, 13.8, 8.5), dark), (rect(11.9, 1.5, 13.1, 9), green),
               (polygon([(8.3, 7.6), (16, 7.6), (12.5, 12.6)]), dark),
               (polygon([(9.9, 8.3), (14.9, 8.3), (12.5, 11.4)]), green),
               (rect(0.5, 13.3, 15.5, 15.5), dark)]
    return layers


def clear_image():
    red = (200, 28, 28)
    layers = page_with_rows(0.5, 0.5, 12, 15, [3, 6, 9, 12])
    layers += [(stroke(8, 8, 14.5, 14.5, 4.2), PAPER), (stroke(14.5, 8, 8, 14.5, 4.2), PAPER),
               (stroke(8.4, 8.4, 14.1, 14.1, 2.2), red), (stroke(14.1, 8.4, 8.4, 14.1, 2.2), red)]
    return layers


def find_image():
    return [(stroke(10, 10, 14.6, 14.6, 3.4), (70, 52, 30)), (disc(6.5, 6.5, 5.6), INK),
            (disc(6.5, 6.5, 4.1), (198, 226, 252)), (disc(5.2, 5.0, 1.3), (250, 252, 255))]


FUNNEL_DARK, FUNNEL = (18, 62, 130), (72, 134, 214)


def funnel(x0, y0, x1, y1, stem, inset):
    """A funnel: a top edge from x0 to x1, narrowing to a stem that ends at y1."""
    mid = (x0 + x1) / 2
    neck = y0 + (y1 - y0) * 0.48

    def outline(d):
        return polygon([(x0 + d, y0 + d), (x1 - d, y0 + d), (mid + stem - d * 0.6, neck + d * 0.3),
                        (mid + stem - d * 0.6, y1 - d), (mid - stem + d * 0.6, y1 - d * 0.2 - 1.2),
                        (mid - stem + d * 0.6, neck + d * 0.3)])
    return [(outline(0), FUNNEL_DARK), (outline(inset), FUNNEL)]


def request_filter_image():
    return funnel(0.6, 1.2, 15.4, 15, 1.8, 1.1)


def apply_filters_image():
    return page_with_rows(0.5, 0.5, 10.5, 15.5, [3, 6, 9, 12]) + funnel(6, 5.5, 15.8, 15.5, 1.3, 0.9)


def highlight_image():
    band, dark, body, cap = (150, 190, 236), (90, 66, 18), (250, 204, 60), (206, 124, 32)
    return [(rect(0.5, 11.5, 15.5, 15.5), band),
            (polygon([(2.4, 13.2), (4.0, 8.4), (7.6, 12.0)]), dark),
            (stroke(6, 10, 13, 3, 5.6), dark), (stroke(6, 10, 13, 3, 3.8), body),
            (stroke(11.8, 4.2, 13.6, 2.4, 3.8), cap)]


# The toolbar's images in strip order; the program names them in the same order
# (TToolbarImage in src/ui/main_window/toolbar.cpp).
TOOLBAR_IMAGES = [open_image, save_image, capture_image, auto_scroll_image, clear_image, find_image,
                  request_filter_image, apply_filters_image, highlight_image]
TOOLBAR_SIZES = (16, 24)


def greyed(image):
    """The look of a greyed button: the image's lightness, paler and half seen."""
    out = blank(len(image))
    for y, line in enumerate(image):
        for x, (r, g, b, a) in enumerate(line):
            if a:
                grey = round(0.30 * r + 0.59 * g + 0.11 * b)
                grey = round(grey + (255 - grey) * 0.35)
                out[y][x] = (grey, grey, grey, round(a * 0.6))
    return out


def write_strip(path, images):
    """One 32-bit bitmap with alpha, the images side by side (as an image list takes them)."""
    size = len(images[0])
    width = size * len(images)
    pixels = bytearray()
    for y in range(size - 1, -1, -1):
        for image in images:
            for r, g, b, a in image[y]:
                pixels += bytes((b, g, r, a))
    info = struct.pack("<IiiHHIIiiII", 40, width, size, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + bytes(pixels))


def write_toolbar(folder):
    for size in TOOLBAR_SIZES:
        images = [render(draw(), size) for draw in TOOLBAR_IMAGES]
        write_strip(os.path.join(folder, "toolbar%d.bmp" % size), images)
        write_strip(os.path.join(folder, "toolbar%d_grey.bmp" % size), [greyed(image) for image in images])


def main(folder=HERE):
    blue = (24, 70, 150, 255)
    green = (30, 120, 70, 255)
    white = (245, 248, 252, 255)
    orange = (250, 170, 40, 255)
    write_group(os.path.join(folder, "vantrel.ico"), 1,
                [(log_icon(s, blue, white, orange), None) for s in (16, 32, 48)])
    write_group(os.path.join(folder, "vantrel_small.ico"), 1,
                [(log_icon(s, green, white, orange), None) for s in (16, 32)])
    write_group(os.path.join(folder, "link.cur"), 2, [hand_cursor(False)])
    write_group(os.path.join(folder, "link_busy.cur"), 2, [hand_cursor(True)])
    write_toolbar(folder)


if __name__ == "__main__":
    main(*sys.argv[1:2])
