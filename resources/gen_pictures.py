#!/usr/bin/env python3
"""Draws the pictures compiled into the program and writes them next to this script.

Outputs (commit them; the build does not run this script):
  PictureData.cpp  the four 15 x 15 LED pictures as XPM text and the 32 x 32 RGBA application icon
  appicon.png      the same icon for the desktop (installed as share/icons/.../qtx4720.png)
  lm_logo.bmp      the maker's logo, 326 x 144, 24 bits per pixel, uncompressed, 40-byte header
  ../packaging/icons/qtx4720.svg and ../packaging/icons/<N>x<N>/qtx4720.png
                   the icon for the desktop's icon theme: the same drawing as shapes, and rendered
                   at N = 16, 32, 48, 64, 128 and 256 (the 32 px one is appicon.png)

Run: python3 resources/gen_pictures.py
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def clamp(v, lo=0.0, hi=1.0):
    return max(lo, min(hi, v))


def lerp(a, b, t):
    return a + (b - a) * t


def ramp(stops, n):
    """n colours spread evenly over a piecewise-linear gradient through the given stops."""
    out = []
    for i in range(n):
        t = i / (n - 1)
        seg = min(int(t * (len(stops) - 1)), len(stops) - 2)
        local = t * (len(stops) - 1) - seg
        a, b = stops[seg], stops[seg + 1]
        out.append(tuple(int(round(lerp(a[k], b[k], local))) for k in range(3)))
    return out


# ---- LED pictures -------------------------------------------------------------------------------

LED_SIZE = 15
LED_RADIUS = 7.3
# One character per pixel; ' ' is the transparent entry, the rest index the colour ramp.
PALETTE_CHARS = ".+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"


def led_shade(x, y):
    """Brightness 0..1 of an LED body pixel: darker towards the rim, a soft glow in the lower half
    where light leaves the dome, and a small glint at the top left."""
    c = (LED_SIZE - 1) / 2
    d = math.hypot(x - c, y - c) / LED_RADIUS
    body = 0.62 - 0.42 * d * d
    glow = clamp(1.0 - math.hypot(x - c, y - 10.2) / 3.6) ** 1.3
    glint = clamp(1.0 - math.hypot(x - 4.6, y - 3.8) / 1.8)
    rim = 0.18 if d > 0.9 else 0.0
    return clamp(body + 0.55 * glow + 0.45 * glint - rim)


def led_inside(x, y):
    c = (LED_SIZE - 1) / 2
    return math.hypot(x - c, y - c) <= LED_RADIUS


def led_xpm(name, colours, clear_bottom_row=False):
    n = len(colours)
    rows = []
    for y in range(LED_SIZE):
        row = ""
        for x in range(LED_SIZE):
            if not led_inside(x, y) or (clear_bottom_row and y == LED_SIZE - 1):
                row += " "
            else:
                row += PALETTE_CHARS[int(round(led_shade(x, y) * (n - 1)))]
        rows.append(row)
    lines = ['"%d %d %d 1"' % (LED_SIZE, LED_SIZE, n + 1), '"  c None"']
    for i, (r, g, b) in enumerate(colours):
        lines.append('"%s c #%02X%02X%02X"' % (PALETTE_CHARS[i], r, g, b))
    lines += ['"%s"' % row for row in rows]
    return "static const char *const %s[] = {\n    %s};\n" % (name, ",\n    ".join(lines))


GREY = ramp([(0x08, 0x0C, 0x08), (0xFF, 0xFF, 0xFF)], 52)
GREEN = ramp([(0x00, 0x24, 0x00), (0x00, 0x9C, 0x10), (0x30, 0xE8, 0x40), (0xE8, 0xFF, 0xE8)], 64)
YELLOW = ramp([(0x5C, 0x24, 0x00), (0xE8, 0x78, 0x00), (0xFF, 0xD8, 0x00), (0xFF, 0xFF, 0xD0)], 64)
RED = ramp([(0x30, 0x00, 0x00), (0xB0, 0x00, 0x00), (0xFF, 0x30, 0x20), (0xFF, 0xE0, 0xD8)], 64)


# ---- shared raster helpers -----------------------------------------------------------------------

def supersample(width, height, sample, n=4):
    """Renders sample(x, y) -> (r, g, b, a) with n x n samples per pixel; returns rows of RGBA."""
    img = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (n * n)
            if acc[3] > 0:
                row.append(tuple(int(round(acc[k] / acc[3])) for k in range(3)) + (int(round(a * 255)),))
            else:
                row.append((0, 0, 0, 0))
        img.append(row)
    return img


def in_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return math.hypot(x - cx, y - cy) <= r and x0 <= x <= x1 and y0 <= y <= y1


def in_ring(x, y, cx, cy, r_out, r_in):
    d = math.hypot(x - cx, y - cy)
    return r_in <= d <= r_out


# ---- application icon: a small sensor board with two round electrodes and the chip ---------------

ICON_SIZE = 32
PCB = (0x1F, 0x7A, 0x3E)
PCB_EDGE = (0x0E, 0x45, 0x22)
COPPER = (0xE0, 0xA8, 0x30)
CHIP = (0x1C, 0x1C, 0x22)
PIN = (0xC8, 0xC8, 0xD0)


def icon_sample(x, y):
    colour = None
    if in_round_rect(x, y, 1, 3, 31, 29, 4):
        colour = PCB if in_round_rect(x, y, 2.2, 4.2, 29.8, 27.8, 3) else PCB_EDGE
        for cx in (9.5, 22.5):  # electrodes X and Y
            if in_ring(x, y, cx, 12, 5.6, 3.9) or math.hypot(x - cx, y - 12) <= 2.1:
                colour = COPPER
        if (9.2 <= x <= 10.8 or 21.2 <= x <= 22.8) and 17.4 <= y <= 22.6:
            colour = COPPER  # traces down to the chip
        if (9.2 <= x <= 12.0 or 20.0 <= x <= 22.8) and 21.0 <= y <= 22.6:
            colour = COPPER
        if 11.8 <= x <= 20.2 and 19.0 <= y <= 27.0 and int(y) % 2 == 0:
            colour = PIN
        if 13.2 <= x <= 18.8 and 18.0 <= y <= 28.0:
            colour = CHIP
        if math.hypot(x - 14.6, y - 19.6) <= 0.7:
            colour = PIN  # pin-1 dot
    if colour is None:
        return (0, 0, 0, 0)
    return colour + (1.0,)


def icon_sample_scaled(size):
    """icon_sample for a size x size picture: the drawing is made in a 32-unit square."""
    k = ICON_SIZE / size
    return lambda x, y: icon_sample(x * k, y * k)


def icon_svg():
    """The icon as SVG shapes in the same 32-unit square, painted in icon_sample's order."""
    hexc = lambda c: "#%02x%02x%02x" % c
    shapes = [
        '<rect x="1" y="3" width="30" height="26" rx="4" fill="%s"/>' % hexc(PCB_EDGE),
        '<rect x="2.2" y="4.2" width="27.6" height="23.6" rx="3" fill="%s"/>' % hexc(PCB),
    ]
    for cx in (9.5, 22.5):  # electrodes X and Y: a ring and a centre pad
        shapes.append('<circle cx="%g" cy="12" r="4.75" fill="none" stroke="%s" stroke-width="1.7"/>'
                      % (cx, hexc(COPPER)))
        shapes.append('<circle cx="%g" cy="12" r="2.1" fill="%s"/>' % (cx, hexc(COPPER)))
    for x0 in (9.2, 21.2):  # traces down to the chip
        shapes.append('<rect x="%g" y="17.4" width="1.6" height="5.2" fill="%s"/>' % (x0, hexc(COPPER)))
    for x0 in (9.2, 20.0):
        shapes.append('<rect x="%g" y="21" width="2.8" height="1.6" fill="%s"/>' % (x0, hexc(COPPER)))
    for y0 in (20, 22, 24, 26):  # pins
        shapes.append('<rect x="11.8" y="%d" width="8.4" height="1" fill="%s"/>' % (y0, hexc(PIN)))
    shapes.append('<rect x="13.2" y="18" width="5.6" height="10" fill="%s"/>' % hexc(CHIP))
    shapes.append('<circle cx="14.6" cy="19.6" r="0.7" fill="%s"/>' % hexc(PIN))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">\n  '
            + "\n  ".join(shapes) + "\n</svg>\n")


ICON_THEME_SIZES = (16, 32, 48, 64, 128, 256)


# ---- logo of the (fictional) maker: a mark and the name in block letters -------------------------

LOGO_W, LOGO_H = 326, 144
LOGO_BLUE = (0x1A, 0x4F, 0xA8)
LOGO_DARK = (0x20, 0x28, 0x38)
LOGO_ACCENT = (0xE0, 0x8A, 0x1C)

FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    " ": ["00000"] * 7,
}


def text_hit(text, x, y, x0, y0, scale, gap):
    """True when (x, y) falls on a lit cell of text drawn in block letters from (x0, y0)."""
    advance = 5 * scale + gap
    if y < y0 or y >= y0 + 7 * scale or x < x0:
        return False
    i = int((x - x0) // advance)
    if i >= len(text):
        return False
    cx = x - x0 - i * advance
    if cx >= 5 * scale:
        return False
    return FONT[text[i]][int((y - y0) // scale)][int(cx // scale)] == "1"


def logo_sample(x, y):
    colour = (255, 255, 255)
    # The mark: a blue disc with two capacitor plates and the field between them.
    cx, cy = 66.0, 72.0
    if math.hypot(x - cx, y - cy) <= 50:
        colour = LOGO_BLUE
        if 44 <= x <= 52 and 46 <= y <= 98 or 80 <= x <= 88 and 46 <= y <= 98:
            colour = (255, 255, 255)
        for k in (-1, 0, 1):
            if 54 <= x <= 78 and abs(y - (cy + 14 * k)) <= 1.6 and (int(x) // 4) % 2 == 0:
                colour = LOGO_ACCENT
    if math.hypot(x - cx, y - cy) > 50 and math.hypot(x - cx, y - cy) <= 53:
        colour = LOGO_ACCENT
    if text_hit("LOREMARK", x, y, 128, 36, 4, 4):
        colour = LOGO_DARK
    if 128 <= x <= 316 and 72 <= y <= 75:
        colour = LOGO_ACCENT
    if text_hit("MICROSYSTEMS", x, y, 128, 86, 2, 4):
        colour = LOGO_BLUE
    return colour + (1.0,)


# ---- writers ---------------------------------------------------------------------------------------

def write_png(path, rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_bmp24(path, rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        pixels += line + b"\x00" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + pixels)


def c_bytes(data, per_line=16):
    lines = []
    for i in range(0, len(data), per_line):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    icon = supersample(ICON_SIZE, ICON_SIZE, icon_sample)
    write_png(os.path.join(HERE, "appicon.png"), icon)
    write_bmp24(os.path.join(HERE, "lm_logo.bmp"), supersample(LOGO_W, LOGO_H, logo_sample, 3))

    icons = os.path.join(HERE, "..", "packaging", "icons")
    os.makedirs(icons, exist_ok=True)
    with open(os.path.join(icons, "qtx4720.svg"), "w") as f:
        f.write(icon_svg())
    for size in ICON_THEME_SIZES:
        folder = os.path.join(icons, "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        rows = icon if size == ICON_SIZE else supersample(size, size, icon_sample_scaled(size))
        write_png(os.path.join(folder, "qtx4720.png"), rows)

    rgba = bytes(c for row in icon for px in row for c in px)
    src = [
        "// Generated by gen_pictures.py; edit the script and run it again instead of this file.",
        '#include "PictureData.h"',
        "",
        led_xpm("LED_GREY_XPM", GREY),
        led_xpm("LED_RED_XPM", RED, clear_bottom_row=True),
        led_xpm("LED_GREEN_XPM", GREEN),
        led_xpm("LED_YELLOW_XPM", YELLOW),
        "const char *const *const LED_XPMS[LED_PICTURE_COUNT] = {LED_GREY_XPM, LED_RED_XPM, LED_GREEN_XPM, LED_YELLOW_XPM};",
        "",
        "const unsigned char APPICON_RGBA[APPICON_SIZE * APPICON_SIZE * 4] = {",
        c_bytes(rgba),
        "};",
        "",
    ]
    with open(os.path.join(HERE, "PictureData.cpp"), "w") as f:
        f.write("\n".join(src))


if __name__ == "__main__":
    main()
