#!/usr/bin/env python3
"""The checked-in icons, cursors and toolbar images are what src/res/art/draw_art.py
draws (a drawing changed without its files written again shows here), and each toolbar
image is there: a strip of the program's button count, every image with something
drawn, its greyed look paler and fainter."""
import pathlib
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
ART = ROOT / "src" / "res" / "art"
BUTTON_IMAGES = 9


def strip_pixels(data):
    """(width, height, rows of (b, g, r, a)) of a bottom-up 32-bit bitmap file."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 32, bits
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * width * 4
        rows.append([tuple(data[start + 4 * x:start + 4 * x + 4]) for x in range(width)])
    return width, height, rows


def main():
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, str(ART / "draw_art.py"), folder], check=True)
        drawn = sorted(pathlib.Path(folder).iterdir())
        for path in drawn:
            kept = ART / path.name
            if not kept.exists() or kept.read_bytes() != path.read_bytes():
                faults.append(f"{kept.relative_to(ROOT)} is not what draw_art.py draws: run it and check in its files")
    for size in (16, 24):
        width, height, rows = strip_pixels((ART / f"toolbar{size}.bmp").read_bytes())
        _, _, grey_rows = strip_pixels((ART / f"toolbar{size}_grey.bmp").read_bytes())
        if (width, height) != (size * BUTTON_IMAGES, size):
            faults.append(f"toolbar{size}.bmp is {width}x{height}, not {BUTTON_IMAGES} images of {size} pixels")
            continue
        for image in range(BUTTON_IMAGES):
            pixels = [rows[y][x] for y in range(size) for x in range(image * size, (image + 1) * size)]
            greys = [grey_rows[y][x] for y in range(size) for x in range(image * size, (image + 1) * size)]
            seen = sum(1 for p in pixels if p[3] == 255)
            if seen < size * size // 8:
                faults.append(f"toolbar{size}.bmp image {image} has almost nothing drawn ({seen} pixels)")
            if any(g[3] > p[3] for p, g in zip(pixels, greys)) or any(g[0] != g[1] or g[1] != g[2] for g in greys):
                faults.append(f"toolbar{size}_grey.bmp image {image} is not a fainter grey of its image")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
