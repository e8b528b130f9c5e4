#!/usr/bin/env python3
# Draws the host package's own pictures: the product logo for dark grounds
# ("wendrel-logo-dark.png") and the application icon ("icon-vorn-host.icns",
# one 256-pixel PNG inside an Apple icon file). Run it again after a change;
# its output is committed beside it.
import math, struct, zlib, os

def png(width, height, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

def stroke_cover(x, y, points, half):
    # 4×4 samples a pixel
    hits = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            d = min(segment_distance(px, py, *points[i], *points[i + 1]) for i in range(len(points) - 1))
            hits += d <= half
    return hits / 16

# The mark: a "W" drawn as one wave of straight strokes.
def mark(w, h, ox, oy, scale):
    return [(ox + x * scale, oy + y * scale) for x, y in [(0, 0), (0.25, 1), (0.5, 0.35), (0.75, 1), (1, 0)]]

def logo():
    w, h = 280, 120
    pts = mark(w, h, 40, 22, 200 / 1.0)
    pts = [(40 + (x - 40) * 1.0, 22 + (y - 22) * 0.38) for x, y in pts]
    out = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            a = stroke_cover(x, y, pts, 9)
            i = (y * w + x) * 4
            out[i:i + 4] = bytes((255, 255, 255, int(a * 255 + 0.5)))
    return png(w, h, out)

def icon():
    s = 256
    out = bytearray(s * s * 4)
    r = s * 0.225
    pts = [(s * 0.2 + x * s * 0.6, s * 0.32 + y * s * 0.36) for x, y in [(0, 0), (0.25, 1), (0.5, 0.35), (0.75, 1), (1, 0)]]
    for y in range(s):
        for x in range(s):
            # rounded square coverage
            cx = min(max(x + 0.5, r), s - r)
            cy = min(max(y + 0.5, r), s - r)
            inside = max(0.0, min(1.0, r - math.hypot(x + 0.5 - cx, y + 0.5 - cy) + 0.5))
            t = (x + y) / (2 * s)
            bg = (int(10 + (38 - 10) * t), int(33 + (135 - 33) * t), int(92 + (250 - 92) * t))
            a = stroke_cover(x, y, pts, s * 0.045) if inside > 0 else 0
            col = tuple(int(bg[k] * (1 - a) + 255 * a) for k in range(3))
            i = (y * s + x) * 4
            out[i:i + 4] = bytes(col + (int(inside * 255 + 0.5),))
    data = png(s, s, out)
    entry = b"ic08" + struct.pack(">I", len(data) + 8) + data
    return b"icns" + struct.pack(">I", len(entry) + 8) + entry

here = os.path.dirname(os.path.abspath(__file__))
open(os.path.join(here, "wendrel-logo-dark.png"), "wb").write(logo())
open(os.path.join(here, "icon-vorn-host.icns"), "wb").write(icon())
