#!/usr/bin/env python3
"""Draws the programs' own artwork: icons, tray images, status balls, button
glyphs, the about-box logo, the Updater's step arrow and the looping progress
animation (MOVIE AVI).
   usage: make-art.py OUTDIR
Everything is computed here, so the images are reproducible and need no tools."""
import math
import os
import struct
import sys

NAVY = (24, 40, 96)
WHITE = (255, 255, 255)
RED = (200, 40, 40)
GREEN = (40, 170, 60)
AMBER = (240, 180, 20)
GREY = (150, 150, 150)
MAGENTA = (255, 0, 255)  # the transparent colour of masked bitmaps

# 5x7 letter K, rows top to bottom
LETTER_K = ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"]

# The 16 colours of the classic VGA palette, for the 16-colour icon set.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
         (0, 255, 255), (255, 255, 255)]


def canvas(w, h, fill=None):
    return [[fill for _ in range(w)] for _ in range(h)]


def disc(img, cx, cy, r, colour):
    for y in range(len(img)):
        for x in range(len(img[0])):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                img[y][x] = colour


def letter(img, x0, y0, scale, colour):
    for row, bits in enumerate(LETTER_K):
        for col, bit in enumerate(bits):
            if bit == "X":
                for dy in range(scale):
                    for dx in range(scale):
                        y, x = y0 + row * scale + dy, x0 + col * scale + dx
                        if 0 <= y < len(img) and 0 <= x < len(img[0]):
                            img[y][x] = colour


def server_icon(size, state, checking):
    """The tray image: a navy disc with a white K and a state dot at the lower right."""
    img = canvas(size, size)
    disc(img, size / 2, size / 2, size / 2 - 0.5, NAVY)
    scale = max(1, size // 16)
    letter(img, size // 2 - 3 * scale, size // 2 - 4 * scale, scale, WHITE)
    dot = {"stopped": RED, "running": GREEN}[state]
    r = size * 0.22
    if checking:
        disc(img, size - r - 0.5, size - r - 0.5, r + 0.8 * scale, AMBER)
        disc(img, size - r - 0.5, size - r - 0.5, r - 1.2 * scale, dot)
    else:
        disc(img, size - r - 0.5, size - r - 0.5, r + 0.5, WHITE)
        disc(img, size - r - 0.5, size - r - 0.5, r - 0.5, dot)
    return img


def nearest16(colour):
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(VGA16[i], colour)))


def ico_image(img, bpp):
    size = len(img)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, 0, 0, 0, 16 if bpp == 4 else 0, 0)
    if bpp == 32:
        xor = b"".join(bytes((c[2], c[1], c[0], 255)) if c else b"\0\0\0\0" for row in reversed(img) for c in row)
        palette = b""
    else:
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA16)
        rows = []
        for row in reversed(img):
            idx = [nearest16(c) if c else 0 for c in row]
            data = bytes((idx[i] << 4) | idx[i + 1] for i in range(0, size, 2))
            rows.append(data + b"\0" * ((4 - len(data) % 4) % 4))
        xor = b"".join(rows)
    mask_rows = []
    for row in reversed(img):
        bits = 0
        data = bytearray()
        for i, c in enumerate(row):
            bits = bits << 1 | (0 if c else 1)
            if i % 8 == 7:
                data.append(bits)
                bits = 0
        mask_rows.append(bytes(data) + b"\0" * ((4 - len(data) % 4) % 4))
    return header + palette + xor + b"".join(mask_rows)


def write_ico(path, images, bpp):
    blobs = [ico_image(img, bpp) for img in images]
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for img, blob in zip(images, blobs):
        size = len(img)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if bpp == 4 else 0, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


def write_bmp(path, img, background):
    h, w = len(img), len(img[0])
    stride = (w * 3 + 3) & ~3
    rows = []
    for row in reversed(img):
        data = b"".join(bytes(((c or background)[2], (c or background)[1], (c or background)[0])) for c in row)
        rows.append(data + b"\0" * (stride - len(data)))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def ball(colour):
    img = canvas(16, 16)
    disc(img, 8, 8, 6.5, tuple(max(0, c - 60) for c in colour))
    disc(img, 8, 8, 5.5, colour)
    disc(img, 6.5, 6.5, 1.6, tuple(min(255, c + 90) for c in colour))
    return img


def glyph(kind, colour):
    img = canvas(16, 16)
    if kind == "start":
        for y in range(3, 13):
            half = (y - 3) if y < 8 else (12 - y)
            for x in range(4, 5 + half * 2 - (y >= 8)):
                img[y][x] = colour
    elif kind == "stop":
        for y in range(4, 12):
            for x in range(4, 12):
                img[y][x] = colour
    else:
        for a in range(0, 300, 4):
            t = math.radians(a - 60)
            for r in (4.0, 4.8):
                img[int(8 - r * math.sin(t))][int(8 + r * math.cos(t))] = colour
        for y, x in ((2, 11), (3, 11), (3, 12), (4, 11), (4, 12), (4, 13), (3, 10), (4, 10)):
            img[y][x] = colour
    return img


def two_state(kind, colour):
    """Enabled and disabled images side by side, as a two-state button glyph."""
    on, off = glyph(kind, colour), glyph(kind, (160, 160, 160))
    return [a + b for a, b in zip(on, off)]


def arrow():
    """The Updater's step arrow: a black arrowhead pointing right, 6 x 13, on white."""
    img = canvas(6, 13, WHITE)
    for y in range(13):
        half = 6 - abs(6 - y)
        for x in range(min(6, half)):
            img[y][x] = (0, 0, 0)
    return img


def logo():
    w, h = 290, 76
    img = canvas(w, h, NAVY)
    for y in range(h):
        for x in range(w):
            shade = int(30 * y / h)
            img[y][x] = (NAVY[0] + shade, NAVY[1] + shade, NAVY[2] + shade)
    disc(img, 38, 38, 26, WHITE)
    disc(img, 38, 38, 23, NAVY)
    letter(img, 27, 24, 4, WHITE)
    for i, x0 in enumerate(range(80, 280, 25)):
        for y in range(30, 46):
            for x in range(x0, x0 + 18):
                img[y][x] = (200 - i * 10, 210 - i * 8, 255)
    return img


def movie(path):
    """12 frames of 32x32, 8-bit, uncompressed, 10 frames a second: a dot circling a server."""
    w = h = 32
    n, fps = 12, 10
    colours = [(240, 240, 240), NAVY, WHITE, GREEN, AMBER, GREY]
    palette = bytearray(256 * 4)
    for i, (r, g, b) in enumerate(colours):
        palette[i * 4:i * 4 + 4] = bytes((b, g, r, 0))
    frames = []
    for f in range(n):
        img = [[0] * w for _ in range(h)]
        for y in range(9, 23):
            for x in range(10, 22):
                img[y][x] = 1
        for y in (12, 16, 20):
            for x in range(12, 20):
                img[y][x] = 5
        for k in range(3):
            t = 2 * math.pi * (f - k) / n
            cx, cy = 16 + 13 * math.cos(t), 16 + 13 * math.sin(t)
            for y in range(h):
                for x in range(w):
                    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= (2.6 - k * 0.6) ** 2:
                        img[y][x] = 3 if k == 0 else 4
        frames.append(bytes(c for row in reversed(img) for c in row))

    def chunk(fourcc, data):
        return fourcc + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

    def lst(kind, body):
        return b"LIST" + struct.pack("<I", len(body) + 4) + kind + body

    size = w * h
    avih = struct.pack("<IIIIIIIIII4I", 1000000 // fps, size * fps, 0, 0x10, n, 0, 1, size, w, h, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, fps, 0, n, size, 0xFFFFFFFF, 0,
                       0, 0, w, h)
    strf = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, size, 0, 0, 256, 0) + bytes(palette)
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    body, index, offset = b"", b"", 4
    for frame in frames:
        index += struct.pack("<4sIII", b"00db", 0x10, offset, len(frame))
        c = chunk(b"00db", frame)
        body += c
        offset += len(c)
    riff = b"AVI " + hdrl + lst(b"movi", body) + chunk(b"idx1", index)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(riff)) + riff)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    names = [("stopped", "stopped", False), ("check_stopped", "stopped", True), ("running", "running", False),
             ("check_running", "running", True)]
    for name, state, checking in names:
        write_ico(os.path.join(out, name + ".ico"), [server_icon(16, state, checking), server_icon(32, state, checking)], 32)
        write_ico(os.path.join(out, name + "4.ico"), [server_icon(16, state, checking)], 4)
    write_ico(os.path.join(out, "KsManager.ico"),
              [server_icon(16, "running", False), server_icon(32, "running", False), server_icon(48, "running", False)], 32)
    for name, colour in (("na_ball", GREY), ("stop_ball", RED), ("run_ball", GREEN)):
        write_bmp(os.path.join(out, name + ".bmp"), ball(colour), MAGENTA)
    for name, colour in (("start", GREEN), ("stop", RED), ("restart", NAVY)):
        write_bmp(os.path.join(out, name + ".bmp"), two_state(name, colour), MAGENTA)
    write_bmp(os.path.join(out, "logo.bmp"), logo(), NAVY)
    write_bmp(os.path.join(out, "arrow.bmp"), arrow(), WHITE)
    movie(os.path.join(out, "movie.avi"))


if __name__ == "__main__":
    main()
