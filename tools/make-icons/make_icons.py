#!/usr/bin/env python3
"""Draws the Tessivo application/tray icon and writes it as PNG, ICO and ICNS.

Standard library only, so the icons can be rebuilt on any machine with a
plain Python 3 (no Pillow, no ImageMagick, no network).

Artwork: a rounded square in the brand green with a soft top-to-bottom
shading, a faint white target ring behind a bold white "T", and a bright
"lead" dot in the ring's upper-right quadrant. The ring and the dot are
left out at tray sizes, where they would only turn into mush.
"""

import argparse
import math
import os
import struct
import zlib

BRAND_GREEN = (0x16, 0x77, 0x5D)
LEAD_DOT = (0x9C, 0xF2, 0xD2)

# Sizes at which edges are snapped to whole pixels so the glyph stays crisp
# instead of blurring across two pixel rows.
HINTED_MAX = 48
# Sub-samples per axis for pixels that straddle an edge.
SUPERSAMPLE = 8


def _shade(rgb, factor):
    if factor >= 0:
        return tuple(round(c + (255 - c) * factor) for c in rgb)
    return tuple(round(c * (1 + factor)) for c in rgb)


# --- signed distance functions (negative inside, units: pixels) -----------

def sd_round_box(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def sd_ring(px, py, cx, cy, radius, width):
    return abs(math.hypot(px - cx, py - cy) - radius) - width / 2


def sd_circle(px, py, cx, cy, radius):
    return math.hypot(px - cx, py - cy) - radius


class Layer:
    """A flat-coloured shape; `sdf` maps a pixel-space point to a distance."""

    def __init__(self, sdf, colour, alpha=1.0, colour_at=None):
        self.sdf = sdf
        self.colour = colour
        self.alpha = alpha
        self.colour_at = colour_at

    def coverage(self, x, y):
        # The SDFs are true distances, so a pixel whose centre is farther
        # than half its diagonal from the edge is wholly in or out; only
        # the remaining edge pixels pay for supersampling.
        d = self.sdf(x + 0.5, y + 0.5)
        if d <= -0.7072:
            return 1.0
        if d >= 0.7072:
            return 0.0
        n = SUPERSAMPLE
        hits = 0
        for j in range(n):
            sy = y + (j + 0.5) / n
            for i in range(n):
                if self.sdf(x + (i + 0.5) / n, sy) < 0:
                    hits += 1
        return hits / (n * n)


def build_layers(size):
    s = float(size)
    hinted = size <= HINTED_MAX

    def snap(v):
        return round(v * s) if hinted else v * s

    # Background tile: small inset so the corners are clearly transparent and
    # the shape does not look cropped next to other tray icons.
    inset = snap(0.035) if size > 16 else 0.0
    bx0, by0, bx1, by1 = inset, inset, s - inset, s - inset
    radius = 0.225 * (bx1 - bx0)
    top, bottom = _shade(BRAND_GREEN, 0.14), _shade(BRAND_GREEN, -0.12)

    def bg_colour(_x, y):
        t = min(max((y - by0) / (by1 - by0), 0.0), 1.0)
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))

    layers = [Layer(lambda x, y: sd_round_box(x, y, bx0, by0, bx1, by1, radius),
                    None, colour_at=bg_colour)]

    detailed = size >= 64
    if detailed:
        ring_r, ring_w = 0.335 * s, 0.045 * s
        layers.append(Layer(lambda x, y: sd_ring(x, y, s / 2, s / 2, ring_r, ring_w),
                            (255, 255, 255), alpha=0.22))

    # The "T": crossbar and stem as two rounded boxes; union via min().
    bar = (snap(0.25), snap(0.255), snap(0.75), snap(0.405))
    stem_w = snap(0.58) - snap(0.42)
    stem_x0 = (s - stem_w) / 2
    stem = (stem_x0, bar[1], stem_x0 + stem_w, snap(0.775))
    corner = 0.035 * s

    def sd_t(x, y):
        return min(sd_round_box(x, y, *bar, corner),
                   sd_round_box(x, y, *stem, corner))

    layers.append(Layer(sd_t, (255, 255, 255)))

    if detailed:
        # The lead sitting on the target ring, at half past four.
        ang = math.radians(45)
        dx = s / 2 + ring_r * math.cos(ang)
        dy = s / 2 + ring_r * math.sin(ang)
        dot_r = 0.062 * s
        halo_r = dot_r + 0.03 * s
        # A green halo cut out of the ring keeps the dot readable on top of it.
        layers.append(Layer(lambda x, y: sd_circle(x, y, dx, dy, halo_r), None,
                            colour_at=bg_colour))
        layers.append(Layer(lambda x, y: sd_circle(x, y, dx, dy, dot_r), LEAD_DOT))
    return layers


def render(size):
    """Returns straight-alpha RGBA rows (list of bytearrays)."""
    layers = build_layers(size)
    rows = []
    for y in range(size):
        row = bytearray(size * 4)
        for x in range(size):
            r = g = b = a = 0.0  # premultiplied accumulator
            for layer in layers:
                cov = layer.coverage(x, y) * layer.alpha
                if cov <= 0.0:
                    continue
                col = layer.colour_at(x + 0.5, y + 0.5) if layer.colour_at else layer.colour
                r = col[0] * cov + r * (1 - cov)
                g = col[1] * cov + g * (1 - cov)
                b = col[2] * cov + b * (1 - cov)
                a = cov + a * (1 - cov)
            if a > 0:
                row[x * 4:x * 4 + 4] = bytes((
                    min(255, round(r / a)), min(255, round(g / a)),
                    min(255, round(b / a)), round(a * 255)))
        rows.append(row)
    return rows


# --- file formats -----------------------------------------------------------

def png_bytes(rows):
    size_h, size_w = len(rows), len(rows[0]) // 4

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", size_w, size_h, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_dib_bytes(rows):
    """Classic 32-bit BMP entry: older Windows shells and some toolkits only
    read the small sizes from DIBs, not PNG."""
    n = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # DIBs are stored bottom-up, BGRA
        for x in range(n):
            r, g, b, a = row[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((n + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(n):
            if row[x * 4 + 3] == 0:  # 1 = transparent in the AND mask
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    """images: {size: rows}. Sizes >= 256 go in as PNG, the rest as DIB."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for size in sorted(images):
        blob = png_bytes(images[size]) if size >= 256 else ico_dib_bytes(images[size])
        dim = 0 if size >= 256 else size  # 0 means 256 in the directory
        entries.append(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


# PNG-capable ICNS element types and the pixel size each one holds.
ICNS_TYPES = [
    (b"icp4", 16), (b"icp5", 32), (b"icp6", 64),
    (b"ic07", 128), (b"ic08", 256), (b"ic09", 512),
    (b"ic11", 32), (b"ic12", 64), (b"ic13", 256), (b"ic14", 512),
]


def icns_bytes(pngs):
    body = b""
    for kind, size in ICNS_TYPES:
        data = pngs[size]
        body += kind + struct.pack(">I", 8 + len(data)) + data
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.normpath(os.path.join(here, "..", "..", "icons"))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=default_out, help="output folder (default: %(default)s)")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    sizes = sorted({16, 24, 32, 48, 64, 128, 256, 512})
    images = {n: render(n) for n in sizes}
    pngs = {n: png_bytes(images[n]) for n in sizes}

    outputs = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico_bytes({n: images[n] for n in (16, 24, 32, 48, 64, 256)}),
        "icon.icns": icns_bytes(pngs),
    }
    for name, data in outputs.items():
        path = os.path.join(args.out, name)
        with open(path, "wb") as f:
            f.write(data)
        print(f"wrote {path} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
