#!/usr/bin/env python3
"""Draws the pictures of the default skin (program/skin/default/).

The skin's background picture (background.jpg), its menu icon (skin_16.png)
and the 16x16 tool-button icons (toolbar/*.png) are drawn here from simple
shapes, with nothing but the standard library: a small rasteriser with 4x4
supersampling, a PNG writer and a baseline JPEG writer. The output is the
same on every run, so the committed pictures can be checked by running this
again:

    python3 tools/gen_default_skin.py [program/skin/default]
"""
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- shapes --
# A shape is a function (x, y) -> bool over the 16 x 16 icon square.


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def poly(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def seg(ax, ay, bx, by, w):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        length = dx * dx + dy * dy
        t = 0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2
    return inside


def path(points, w, closed=False):
    parts = [seg(*points[i], *points[i + 1], w) for i in range(len(points) - 1)]
    if closed:
        parts.append(seg(*points[-1], *points[0], w))
    return union(*parts)


def arc(cx, cy, r, w, a0, a1):
    """A band of width w along the circle, from angle a0 to a1 (degrees,
    counter-clockwise from the right, y pointing down on screen)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > w / 2:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return (a - a0) % 360 <= (a1 - a0) % 360
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def star(cx, cy, outer, inner, points=5):
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = math.radians(-90 + i * 180 / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


# ------------------------------------------------------------- rendering --

def hexcolor(text, alpha=255):
    text = text.lstrip('#')
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), alpha)


def render(layers, size=16, samples=4):
    """layers: (shape, colour) drawn in order; colour may be a function
    (x, y) -> (r, g, b, a) for gradients. Answers rows of RGBA tuples."""
    offsets = [(i + 0.5) / samples for i in range(samples)]
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    for shape, colour in layers:
        for py in range(size):
            for px in range(size):
                hits = sum(1 for oy in offsets for ox in offsets if shape(px + ox, py + oy))
                if not hits:
                    continue
                c = colour(px + 0.5, py + 0.5) if callable(colour) else colour
                a = c[3] / 255 * hits / (samples * samples)
                r0, g0, b0, a0 = pixels[py][px]
                out = a + a0 * (1 - a)
                if out == 0:
                    continue
                mix = lambda s, d: (s * a + d * a0 * (1 - a)) / out
                pixels[py][px] = (mix(c[0], r0), mix(c[1], g0), mix(c[2], b0), out)
    return [[(round(r), round(g), round(b), round(a * 255)) for r, g, b, a in row] for row in pixels]


def vertical(top, bottom, y0=0, y1=16):
    def colour(x, y):
        t = min(1, max(0, (y - y0) / (y1 - y0)))
        return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
    return colour


# ------------------------------------------------------------------- PNG --

def png_bytes(rows):
    height, width = len(rows), len(rows[0])
    raw = b''.join(b'\x00' + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


# ------------------------------------------------------------------ JPEG --
# Baseline, 4:4:4, one DC and one AC Huffman table (the standard luminance
# tables) for all three components.

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7,
          14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39,
          46, 53, 60, 61, 54, 47, 55, 62, 63]
LUMA_Q = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56, 14, 17,
          22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92, 49, 64, 78,
          87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_Q = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99, 47,
            66, 99, 99, 99, 99, 99, 99] + [99] * 32
DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALS = list(range(12))
AC_BITS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d]
AC_VALS = [
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa]
# Every AC symbol a block can need is in the table, once.
assert sorted(AC_VALS) == sorted([0x00, 0xf0] + [(r << 4) | s for r in range(16) for s in range(1, 11)])
assert sum(AC_BITS) == len(AC_VALS) and sum(DC_BITS) == len(DC_VALS)


def huffman_codes(bits, vals):
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[vals[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def write(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.acc >> self.count) & 0xff
            self.out.append(byte)
            if byte == 0xff:
                self.out.append(0)

    def flush(self):
        if self.count:
            self.write((1 << (8 - self.count)) - 1, 8 - self.count)


COS = [[math.cos((2 * x + 1) * u * math.pi / 16) * (math.sqrt(0.5) if u == 0 else 1) for x in range(8)]
       for u in range(8)]


def fdct(block):
    rows = [[sum(COS[u][x] * block[y * 8 + x] for x in range(8)) / 2 for u in range(8)] for y in range(8)]
    return [sum(COS[v][y] * rows[y][u] for y in range(8)) / 2 for v in range(8) for u in range(8)]


def magnitude(value):
    bits = abs(value).bit_length()
    return bits, value if value >= 0 else value + (1 << bits) - 1


def jpeg_bytes(pixels, width, height, quality=95):
    scale = 5000 / quality if quality < 50 else 200 - 2 * quality
    tables = [[max(1, min(255, (q * scale + 50) // 100)) for q in base] for base in (LUMA_Q, CHROMA_Q)]
    tables = [[int(v) for v in t] for t in tables]
    dc, ac = huffman_codes(DC_BITS, DC_VALS), huffman_codes(AC_BITS, AC_VALS)
    planes = [[0.0] * (width * height) for _ in range(3)]
    for i, (r, g, b) in enumerate(pixels):
        planes[0][i] = 0.299 * r + 0.587 * g + 0.114 * b - 128
        planes[1][i] = -0.168736 * r - 0.331264 * g + 0.5 * b
        planes[2][i] = 0.5 * r - 0.418688 * g - 0.081312 * b
    writer, previous = BitWriter(), [0, 0, 0]
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for c in range(3):
                block = [planes[c][min(by + y, height - 1) * width + min(bx + x, width - 1)]
                         for y in range(8) for x in range(8)]
                coefficients = fdct(block)
                q = tables[0 if c == 0 else 1]
                zz = [int(round(coefficients[ZIGZAG[k]] / q[ZIGZAG[k]])) for k in range(64)]
                size, bits = magnitude(zz[0] - previous[c])
                previous[c] = zz[0]
                writer.write(*dc[size])
                if size:
                    writer.write(bits, size)
                run = 0
                for k in range(1, 64):
                    if zz[k] == 0:
                        run += 1
                        continue
                    while run > 15:
                        writer.write(*ac[0xf0])
                        run -= 16
                    size, bits = magnitude(zz[k])
                    writer.write(*ac[(run << 4) | size])
                    writer.write(bits, size)
                    run = 0
                if run:
                    writer.write(*ac[0x00])
    writer.flush()

    def segment(marker, data):
        return struct.pack('>BBH', 0xff, marker, len(data) + 2) + data
    out = b'\xff\xd8'
    out += segment(0xe0, b'JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00')
    for index, table in enumerate(tables):
        out += segment(0xdb, bytes([index]) + bytes(table[ZIGZAG[k]] for k in range(64)))
    out += segment(0xc0, struct.pack('>BHHB', 8, height, width, 3) + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    out += segment(0xc4, bytes([0x00]) + bytes(DC_BITS) + bytes(DC_VALS) + bytes([0x10]) + bytes(AC_BITS) +
                   bytes(AC_VALS))
    out += segment(0xda, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]))
    return out + bytes(writer.out) + b'\xff\xd9'


# ------------------------------------------------------------- pictures --

BLUE = hexcolor('2f6fb5')
BLUE_DARK = hexcolor('1d4f8a')
BLUE_LIGHT = hexcolor('8fb8e6')
GREEN = hexcolor('3a9a3a')
GREEN_DARK = hexcolor('23702a')
RED = hexcolor('d0433a')
RED_DARK = hexcolor('9e2a23')
GREY = hexcolor('5a6470')
GREY_LIGHT = hexcolor('b8c0c8')
ORANGE = hexcolor('e39a2b')
YELLOW = hexcolor('f2c230')
WHITE = hexcolor('ffffff')


def arrow(right):
    pts = [(2, 8), (8, 2.5), (8, 5.5), (14, 5.5), (14, 10.5), (8, 10.5), (8, 13.5)]
    if right:
        pts = [(16 - x, y) for x, y in pts]
    return [(poly(pts), vertical(BLUE_LIGHT, BLUE, 2, 14)), (path(pts, 1, closed=True), BLUE_DARK)]


def document(lines=True):
    sheet = [(3, 1.5), (10, 1.5), (13, 4.5), (13, 14.5), (3, 14.5)]
    layers = [(poly(sheet), WHITE), (path(sheet, 1, closed=True), GREY), (path([(10, 1.5), (10, 4.5), (13, 4.5)], 1),
                                                                         GREY)]
    if lines:
        layers += [(seg(5, y, 11, y, 1), hexcolor('9aa4ae')) for y in (6.5, 8.5, 10.5, 12.5)]
    return layers


def magnifier(cx, cy, r, colour=BLUE):
    return [(circle(cx, cy, r - 0.5), hexcolor('dcebfa')), (ring(cx, cy, r, r - 1.6), colour),
            (seg(cx + r * 0.7, cy + r * 0.7, cx + r * 0.7 + 4, cy + r * 0.7 + 4, 2.6), GREY)]


def gear():
    teeth = []
    for i in range(8):
        a = math.radians(i * 45)
        teeth.append(seg(8 + 4.5 * math.cos(a), 8 + 4.5 * math.sin(a), 8 + 6.6 * math.cos(a),
                         8 + 6.6 * math.sin(a), 2.6))
    body = minus(union(circle(8, 8, 5.2), *teeth), circle(8, 8, 2.1))
    return [(body, GREY)]


ICONS = {
    'prev': arrow(False),
    'forward': arrow(True),
    'reload': [(arc(8, 8, 5, 2.2, 60, 330), GREEN), (poly([(9.5, 0.8), (14.2, 3.0), (10.0, 6.8)]), GREEN)],
    'stop': [(circle(8, 8, 6.8), vertical(hexcolor('e8665c'), RED_DARK, 1, 15)),
             (seg(5.2, 5.2, 10.8, 10.8, 2), WHITE), (seg(10.8, 5.2, 5.2, 10.8, 2), WHITE)],
    'page': document(),
    'internet': [(circle(8, 8, 6.8), vertical(BLUE_LIGHT, BLUE, 1, 15)),
                 (ring(8, 8, 6.8, 6.0), BLUE_DARK),
                 (minus(ellipse(8, 8, 3.4, 6.8), ellipse(8, 8, 2.5, 6.0)), WHITE),
                 (seg(1.5, 8, 14.5, 8, 0.9), WHITE), (seg(3, 4.6, 13, 4.6, 0.8), WHITE),
                 (seg(3, 11.4, 13, 11.4, 0.8), WHITE)],
    'skin': [(minus(ellipse(8, 8.5, 7, 6), circle(10.5, 11.3, 1.5)), vertical(hexcolor('f3d9a4'), ORANGE, 2, 15)),
             (circle(4.8, 7.2, 1.3), RED), (circle(7.8, 5.0, 1.3), GREEN), (circle(11.2, 6.0, 1.3), BLUE),
             (circle(5.2, 10.8, 1.2), YELLOW)],
    'fav': [(poly(star(8, 8.5, 7.2, 3.0)), vertical(hexcolor('ffe27a'), ORANGE, 1, 15)),
            (path(star(8, 8.5, 7.2, 3.0), 0.9, closed=True), hexcolor('b8741a'))],
    'favnone': [(path(star(8, 8.5, 7.2, 3.0), 1.2, closed=True), GREY)],
    'reader': [(poly([(1, 3.5), (7.5, 4.5), (7.5, 14), (1, 13)]), WHITE),
               (poly([(15, 3.5), (8.5, 4.5), (8.5, 14), (15, 13)]), WHITE),
               (path([(1, 3.5), (7.5, 4.5), (7.5, 14), (1, 13)], 1, closed=True), BLUE),
               (path([(15, 3.5), (8.5, 4.5), (8.5, 14), (15, 13)], 1, closed=True), BLUE)] +
              [(seg(2.5, y, 6, y + 0.6, 0.8), GREY_LIGHT) for y in (6.5, 8.5, 10.5)] +
              [(seg(10, y + 0.6, 13.5, y, 0.8), GREY_LIGHT) for y in (6.5, 8.5, 10.5)],
    'nav': [(circle(8, 8, 6.8), WHITE), (ring(8, 8, 6.8, 5.6), BLUE),
            (poly([(8, 2.8), (10, 8), (6, 8)]), RED), (poly([(8, 13.2), (10, 8), (6, 8)]), GREY),
            (circle(8, 8, 1), WHITE)],
    'setting': gear(),
    'folder': [(poly([(1, 3), (6, 3), (7.5, 4.8), (15, 4.8), (15, 14), (1, 14)]), hexcolor('d99a1e')),
               (poly([(1, 6.5), (15, 6.5), (15, 14), (1, 14)]), vertical(hexcolor('ffd66b'), hexcolor('f0b33a'),
                                                                         6, 14))],
    'save': [(rrect(1.5, 1.5, 14.5, 14.5, 1.5), BLUE), (rect(4, 1.5, 12, 6), WHITE), (rect(9.5, 2.3, 11, 5.2), GREY),
             (rect(3.5, 9, 12.5, 14.5), hexcolor('dfe9f5')), (seg(5, 10.5, 11, 10.5, 1), GREY_LIGHT),
             (seg(5, 12.5, 11, 12.5, 1), GREY_LIGHT)],
    'font': [(path([(2, 14.5), (8, 1.5), (14, 14.5)], 2.2), GREY), (seg(4.6, 10, 11.4, 10, 1.8), BLUE)],
    'net': [(seg(8, 4, 3.5, 12, 1.2), GREY), (seg(8, 4, 12.5, 12, 1.2), GREY), (seg(3.5, 12, 12.5, 12, 1.2), GREY),
            (circle(8, 4, 2.6), BLUE), (circle(3.5, 12, 2.6), GREEN), (circle(12.5, 12, 2.6), ORANGE)],
    'fullscreen': [(path([(1.5, 6), (1.5, 1.5), (6, 1.5)], 1.8), GREY), (path([(10, 1.5), (14.5, 1.5), (14.5, 6)], 1.8),
                                                                       GREY),
                   (path([(14.5, 10), (14.5, 14.5), (10, 14.5)], 1.8), GREY),
                   (path([(6, 14.5), (1.5, 14.5), (1.5, 10)], 1.8), GREY), (rect(5, 5, 11, 11), BLUE_LIGHT)],
    'catchword': [(seg(2, y, 9.5, y, 1), hexcolor('9aa4ae')) for y in (3.5, 6.5, 9.5, 12.5)] +
                 [(seg(12, 2, 12, 14, 1.3), BLUE), (seg(10.3, 2, 13.7, 2, 1.2), BLUE),
                  (seg(10.3, 14, 13.7, 14, 1.2), BLUE)],
    'catchscreen': [(path([(1.5, 5), (1.5, 1.5), (5, 1.5)], 1.4), BLUE), (path([(11, 1.5), (14.5, 1.5), (14.5, 5)], 1.4),
                                                                        BLUE),
                    (path([(14.5, 11), (14.5, 14.5), (11, 14.5)], 1.4), BLUE),
                    (path([(5, 14.5), (1.5, 14.5), (1.5, 11)], 1.4), BLUE),
                    (seg(8, 4.5, 8, 11.5, 1.2), RED), (seg(4.5, 8, 11.5, 8, 1.2), RED)],
    'catchimage': [(rect(1.5, 2.5, 14.5, 13.5), vertical(hexcolor('bfe0ff'), hexcolor('e8f4ff'), 2, 13)),
                   (poly([(1.5, 13.5), (6, 7), (9, 10.5), (11, 8.5), (14.5, 13.5)]), GREEN),
                   (circle(11.5, 5.5, 1.6), YELLOW), (path([(1.5, 2.5), (14.5, 2.5), (14.5, 13.5), (1.5, 13.5)], 1,
                                                           closed=True), GREY)],
    'search_key': magnifier(6.5, 6.5, 5),
    'search_author': [(circle(6, 4.2, 2.8), GREY), (minus(ellipse(6, 13, 5, 4), rect(0, 14.5, 16, 16)), GREY)] +
                     magnifier(11, 10.5, 3.4, BLUE),
    'yes': [(path([(2, 8.5), (6, 12.5), (14, 3.5)], 2.8), GREEN), (path([(2, 8.5), (6, 12.5), (14, 3.5)], 1.2),
                                                                    hexcolor('63c063'))],
    'no': [(seg(3, 3, 13, 13, 2.8), RED), (seg(13, 3, 3, 13, 2.8), RED)],
}

SKIN_ICON = [(rrect(1, 1, 15, 15, 3), vertical(hexcolor('cfe3f6'), hexcolor('6f9fd4'), 1, 15)),
             (ellipse(5.5, 5.5, 4, 2.5), hexcolor('ffffff', 150)),
             (path([(1.5, 4), (1.5, 12), (4, 14.5), (12, 14.5), (14.5, 12), (14.5, 4), (12, 1.5), (4, 1.5)], 1,
                   closed=True), BLUE_DARK)]


def background(width, height):
    """A soft sky: a vertical gradient, a few large pale discs and a band of
    light waves near the bottom."""
    top, bottom = (0xdc, 0xea, 0xf6), (0xf6, 0xf9, 0xfc)
    discs = [(0.18, 0.22, 0.16, 0.35), (0.72, 0.15, 0.22, 0.25), (0.88, 0.62, 0.14, 0.3), (0.35, 0.7, 0.2, 0.2)]
    pixels = []
    for y in range(height):
        t = y / (height - 1)
        base = [a + (b - a) * t for a, b in zip(top, bottom)]
        for x in range(width):
            u, v = x / width, y / height
            light = 0.0
            for cx, cy, r, strength in discs:
                d = math.hypot((u - cx) * width / height, v - cy) / r
                if d < 1:
                    light += strength * (1 - d * d) ** 2
            wave = 0.5 + 0.5 * math.sin(u * 9.0 + math.sin(u * 3.1) * 1.7 - v * 4.0)
            band = max(0.0, 1 - abs(v - 0.82 + 0.05 * math.sin(u * 6.3)) / 0.12)
            light += 0.18 * band * wave
            pixels.append(tuple(min(255, round(c + (255 - c) * light)) for c in base))
    return pixels


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'program', 'skin',
                                                                'default')
    os.makedirs(os.path.join(target, 'toolbar'), exist_ok=True)
    for name, layers in ICONS.items():
        with open(os.path.join(target, 'toolbar', name + '.png'), 'wb') as f:
            f.write(png_bytes(render(layers)))
    with open(os.path.join(target, 'skin_16.png'), 'wb') as f:
        f.write(png_bytes(render(SKIN_ICON)))
    width, height = 800, 600
    with open(os.path.join(target, 'background.jpg'), 'wb') as f:
        f.write(jpeg_bytes(background(width, height), width, height))


if __name__ == '__main__':
    main()
