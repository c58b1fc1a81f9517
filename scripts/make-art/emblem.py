"""The program's emblem: a fern frond on a rounded green tile, its tip curled into a latch hook.

Drawn on a 64 x 64 grid; callers place it with a transform. The frond is computed: leaflets in
pairs along a curved stem, shrinking towards the tip, so every size renders from one recipe.
"""

import math

TILE_TOP, TILE_BOTTOM = "#45C873", "#138048"


def _bezier(p0, p1, p2, t):
    x = (1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0]
    y = (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]
    dx = 2 * (1 - t) * (p1[0] - p0[0]) + 2 * t * (p2[0] - p1[0])
    dy = 2 * (1 - t) * (p1[1] - p0[1]) + 2 * t * (p2[1] - p1[1])
    n = math.hypot(dx, dy)
    return x, y, dx / n, dy / n


def _leaflet(x, y, ux, uy, length, width):
    """A pointed leaf starting at (x, y) and growing along the unit vector (ux, uy)."""
    tx, ty = x + ux * length, y + uy * length
    nx, ny = -uy * width, ux * width
    mx, my = x + ux * length * 0.45, y + uy * length * 0.45
    return (
        f"M{x:.2f} {y:.2f} Q{mx + nx:.2f} {my + ny:.2f} {tx:.2f} {ty:.2f} "
        f"Q{mx - nx:.2f} {my - ny:.2f} {x:.2f} {y:.2f} Z"
    )


STEM = ((24.5, 54.0), (25.5, 28.0), (43.0, 16.0))


def frond_paths():
    """Returns (stem path, leaflets path) in the 64 grid."""
    p0, p1, p2 = STEM
    stem = f"M{p0[0]} {p0[1]} Q{p1[0]} {p1[1]} {p2[0]} {p2[1]}"
    # The tip curls back into a small hook: the latch.
    stem += " q5 -3 4.5 2.5 q-0.6 3.6 -4 2.2"
    leaves = []
    pairs = 6
    for i in range(pairs):
        t = 0.13 + i * 0.125
        x, y, dx, dy = _bezier(p0, p1, p2, t)
        length = 15.0 * (1 - t) + 3.5
        width = length * 0.27
        for side in (1, -1):
            # Leaflets lean forward (towards the tip) by 40 degrees off the normal.
            nx, ny = -dy * side, dx * side
            a = math.radians(32)
            ux = nx * math.cos(a) + dx * math.sin(a)
            uy = ny * math.cos(a) + dy * math.sin(a)
            leaves.append(_leaflet(x, y, ux, uy, length, width))
    return stem, " ".join(leaves)


def tile_defs(prefix):
    return (
        f'<linearGradient id="{prefix}tile" x1="0" y1="0" x2="0.35" y2="1">'
        f'<stop offset="0" stop-color="{TILE_TOP}"/><stop offset="1" stop-color="{TILE_BOTTOM}"/>'
        "</linearGradient>"
        f'<linearGradient id="{prefix}gloss" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#FFFFFF" stop-opacity="0.35"/>'
        '<stop offset="0.75" stop-color="#FFFFFF" stop-opacity="0.06"/>'
        '<stop offset="1" stop-color="#FFFFFF" stop-opacity="0"/></linearGradient>'
    )


def emblem(prefix, transform, tile=True, leaf_colour="#FFFFFF"):
    """The emblem as an SVG group; prefix keeps gradient ids unique within one document."""
    stem, leaves = frond_paths()
    parts = [f'<g transform="{transform}">']
    if tile:
        parts.append(f'<rect x="2" y="2" width="60" height="60" rx="14" fill="url(#{prefix}tile)"/>')
        parts.append(f'<path d="M16 2 H48 Q62 2 62 16 V26 Q32 34 2 26 V16 Q2 2 16 2 Z" '
                     f'fill="url(#{prefix}gloss)"/>')
        parts.append('<rect x="2.5" y="2.5" width="59" height="59" rx="13.5" fill="none" '
                     'stroke="#0E6A3B" stroke-opacity="0.35"/>')
    parts.append(f'<path d="{leaves}" fill="{leaf_colour}"/>')
    parts.append(f'<path d="{stem}" fill="none" stroke="{leaf_colour}" stroke-width="3" '
                 'stroke-linecap="round" stroke-linejoin="round"/>')
    parts.append("</g>")
    return "".join(parts)
