"""Banners: the main window's picture button (213 x 40) and the about window's (312 x 56).

The main banner sits on the toolbar strip, so its ground is transparent. The about banner is a
green band; the window's first labels overlap its lowest 8 rows, so the band ends above them.
"""

import emblem
from svg import svg_document, CAPTION_FONT, WORD_FONT


def main_banner():
    defs = emblem.tile_defs("e")
    body = (
        emblem.emblem("e", "translate(3 3) scale(0.53125)")
        + f'<text x="42" y="21" font-family="{WORD_FONT}" font-weight="bold" font-size="19" '
        'letter-spacing="0.2">'
        '<tspan fill="#1E8C4B">Fern</tspan><tspan fill="#2F3B48">latch</tspan></text>'
        f'<text x="43" y="35" font-family="{CAPTION_FONT}" font-size="11" fill="#6B7785">'
        "Quillmoor · 视频下载工具</text>"
    )
    return svg_document(213, 40, defs, body)


def about_banner():
    stem, leaves = emblem.frond_paths()
    defs = (
        emblem.tile_defs("e")
        + '<linearGradient id="band" x1="0" y1="0" x2="1" y2="0.4">'
        '<stop offset="0" stop-color="#1D9651"/><stop offset="1" stop-color="#0F6D3C"/>'
        "</linearGradient>"
    )
    # Large faint fronds at the right give the band some depth without competing with the name.
    decor = (
        '<g opacity="0.13">'
        f'<g transform="translate(236 -22) rotate(18) scale(1.15)"><path d="{leaves}" fill="#FFFFFF"/>'
        f'<path d="{stem}" fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/></g>'
        f'<g transform="translate(284 6) rotate(-12) scale(0.7)"><path d="{leaves}" fill="#FFFFFF"/>'
        f'<path d="{stem}" fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/></g>'
        "</g>"
    )
    body = (
        '<rect x="0" y="0" width="312" height="47" fill="url(#band)"/>'
        + decor
        + '<rect x="0" y="46" width="312" height="1" fill="#0B5A31"/>'
        + '<rect x="10.5" y="6.5" width="35" height="35" rx="8.5" fill="#FFFFFF" stroke="#0B5A31" '
        'stroke-opacity="0.4"/>'
        + emblem.emblem("e", "translate(10 6) scale(0.5625)", tile=False, leaf_colour="#1A8A49")
        + f'<text x="56" y="28" font-family="{WORD_FONT}" font-weight="bold" font-size="21" '
        'fill="#FFFFFF" letter-spacing="0.3">Fernlatch</text>'
        f'<text x="57" y="41" font-family="{CAPTION_FONT}" font-size="11" fill="#D5F0DF">'
        "Quillmoor · 视频下载工具 v2.0</text>"
    )
    return svg_document(312, 56, defs, body)


def pictures():
    yield "banner/main", main_banner()
    yield "banner/about", about_banner()
