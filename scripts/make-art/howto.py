"""The how-to picture (710 x 515): a drawn video player window whose copy-link button is marked
with a red frame and a red arrow. It is shown shrunk to about two thirds, so every text is at
least 15 px here.
"""

from svg import svg_document, CAPTION_FONT, WORD_FONT

W, H = 710, 515
WIN_X, WIN_Y, WIN_W, WIN_H = 16, 14, 678, 486
TITLE_H = 36
VIDEO_Y = WIN_Y + TITLE_H
VIDEO_H = 338
BAR_Y = VIDEO_Y + VIDEO_H
BAR_H = 64
RED = "#E5322D"
FONT = f"{CAPTION_FONT}, {WORD_FONT}"


def text(x, y, size, colour, content, anchor="start", weight="normal"):
    return (
        f'<text x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" fill="{colour}" '
        f'text-anchor="{anchor}" font-weight="{weight}">{content}</text>'
    )


DEFS = f"""
<linearGradient id="desk" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#EEF2F6"/><stop offset="1" stop-color="#DDE4EB"/></linearGradient>
<filter id="shadow" x="-5%" y="-5%" width="110%" height="112%">
  <feGaussianBlur in="SourceAlpha" stdDeviation="5"/><feOffset dy="3"/>
  <feComponentTransfer><feFuncA type="linear" slope="0.28"/></feComponentTransfer>
  <feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>
<linearGradient id="title" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#353A43"/><stop offset="1" stop-color="#2A2E35"/></linearGradient>
<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#5FB2EC"/><stop offset="0.75" stop-color="#BFE4F8"/>
  <stop offset="1" stop-color="#E6F5FC"/></linearGradient>
<radialGradient id="sun" cx="0.5" cy="0.5" r="0.5">
  <stop offset="0" stop-color="#FFF6C8"/><stop offset="0.45" stop-color="#FFE27A"/>
  <stop offset="1" stop-color="#FFE27A" stop-opacity="0"/></radialGradient>
<linearGradient id="hillFar" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#7FA8C9"/><stop offset="1" stop-color="#A9C6DC"/></linearGradient>
<linearGradient id="hillMid" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#6CC07A"/><stop offset="1" stop-color="#3F9A56"/></linearGradient>
<linearGradient id="hillNear" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#4DAA5F"/><stop offset="1" stop-color="#2D7D43"/></linearGradient>
<linearGradient id="bar" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#24282F"/><stop offset="1" stop-color="#1A1D22"/></linearGradient>
<linearGradient id="played" x1="0" y1="0" x2="1" y2="0">
  <stop offset="0" stop-color="#2FB866"/><stop offset="1" stop-color="#4FD283"/></linearGradient>
<clipPath id="video"><rect x="{WIN_X}" y="{VIDEO_Y}" width="{WIN_W}" height="{VIDEO_H}"/></clipPath>
"""


def title_bar():
    x2 = WIN_X + WIN_W
    cy = WIN_Y + TITLE_H / 2
    return (
        f'<path d="M{WIN_X} {WIN_Y + TITLE_H} V{WIN_Y + 8} Q{WIN_X} {WIN_Y} {WIN_X + 8} {WIN_Y} '
        f'H{x2 - 8} Q{x2} {WIN_Y} {x2} {WIN_Y + 8} V{WIN_Y + TITLE_H} Z" fill="url(#title)"/>'
        # Player logo: a rounded play tile.
        f'<rect x="{WIN_X + 12}" y="{cy - 10}" width="20" height="20" rx="5" fill="#2FB866"/>'
        f'<path d="M{WIN_X + 19} {cy - 5} L{WIN_X + 27} {cy} L{WIN_X + 19} {cy + 5} Z" fill="#FFFFFF"/>'
        + text(WIN_X + 42, cy + 6, 16, "#E8ECF1", "视频播放器 - 精彩集锦")
        # Minimise, maximise, close.
        + f'<path d="M{x2 - 98} {cy + 0.5} H{x2 - 86}" stroke="#C9D0D8" stroke-width="1.6"/>'
        f'<rect x="{x2 - 64.5}" y="{cy - 6.5}" width="12" height="12" fill="none" stroke="#C9D0D8" '
        'stroke-width="1.6"/>'
        f'<path d="M{x2 - 30} {cy - 6} L{x2 - 18} {cy + 6} M{x2 - 18} {cy - 6} L{x2 - 30} {cy + 6}" '
        'stroke="#C9D0D8" stroke-width="1.6"/>'
    )


def tree(x, base, height):
    w = height * 0.42
    return (
        f'<rect x="{x - 2}" y="{base - height * 0.22}" width="4" height="{height * 0.22}" fill="#6B4B2E"/>'
        f'<path d="M{x} {base - height} L{x + w} {base - height * 0.2} H{x - w} Z" fill="#2E7A44"/>'
        f'<path d="M{x} {base - height} L{x + w} {base - height * 0.2} H{x} Z" fill="#266A3A"/>'
    )


def video_area():
    x, y, w, h = WIN_X, VIDEO_Y, WIN_W, VIDEO_H
    b = y + h
    scene = [
        f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="url(#sky)"/>',
        f'<circle cx="{x + 520}" cy="{y + 78}" r="58" fill="url(#sun)"/>',
        f'<circle cx="{x + 520}" cy="{y + 78}" r="22" fill="#FFF3B0"/>',
        # Clouds.
        f'<g fill="#FFFFFF" opacity="0.9"><ellipse cx="{x + 150}" cy="{y + 70}" rx="46" ry="14"/>'
        f'<ellipse cx="{x + 178}" cy="{y + 60}" rx="30" ry="16"/>'
        f'<ellipse cx="{x + 360}" cy="{y + 112}" rx="36" ry="10"/>'
        f'<ellipse cx="{x + 380}" cy="{y + 104}" rx="22" ry="11"/></g>',
        f'<path d="M{x} {b - 120} L{x + 90} {b - 175} L{x + 170} {b - 130} L{x + 270} {b - 200} '
        f'L{x + 380} {b - 125} L{x + 470} {b - 165} L{x + 580} {b - 115} L{x + w} {b - 150} '
        f'V{b} H{x} Z" fill="url(#hillFar)"/>',
        f'<path d="M{x + 270} {b - 200} L{x + 300} {b - 179} L{x + 285} {b - 176} L{x + 262} {b - 186} '
        f'L{x + 246} {b - 178} Z" fill="#F4F8FB"/>',
        f'<path d="M{x} {b - 90} C{x + 120} {b - 140} {x + 230} {b - 70} {x + 360} {b - 105} '
        f'S{x + 560} {b - 130} {x + w} {b - 85} V{b} H{x} Z" fill="url(#hillMid)"/>',
        f'<path d="M{x} {b - 40} C{x + 160} {b - 85} {x + 300} {b - 20} {x + 470} {b - 55} '
        f'S{x + 620} {b - 60} {x + w} {b - 35} V{b} H{x} Z" fill="url(#hillNear)"/>',
        f'<path d="M{x + 300} {b} C{x + 330} {b - 30} {x + 380} {b - 50} {x + 420} {b - 62} '
        f'L{x + 432} {b - 60} C{x + 400} {b - 40} {x + 370} {b - 20} {x + 360} {b} Z" fill="#D9C08A"/>',
        tree(x + 90, b - 62, 58), tree(x + 122, b - 58, 44), tree(x + 610, b - 64, 62),
        tree(x + 575, b - 52, 40), tree(x + 205, b - 72, 34),
        # Caption chip of the clip, top left, as players show it.
        f'<rect x="{x + 14}" y="{y + 14}" width="132" height="30" rx="15" fill="#000000" '
        'fill-opacity="0.35"/>',
        text(x + 80, y + 35, 16, "#FFFFFF", "精彩时刻 01", anchor="middle"),
    ]
    return f'<g clip-path="url(#video)">{"".join(scene)}</g>'


def copy_link_box():
    """Place of the copy-link button: (x, y, width, height)."""
    return WIN_X + WIN_W - 172, BAR_Y + 24, 112, 30


def control_bar():
    x, y, w = WIN_X, BAR_Y, WIN_W
    x2 = x + w
    track_y = y + 10
    played = x + 16 + (w - 32) * 0.44
    row = y + 39
    bx, by, bw, bh = copy_link_box()
    parts = [
        f'<rect x="{x}" y="{y}" width="{w}" height="{BAR_H}" fill="url(#bar)"/>',
        # Progress track with buffered and played parts.
        f'<rect x="{x + 16}" y="{track_y - 2}" width="{w - 32}" height="4" rx="2" fill="#4A5059"/>',
        f'<rect x="{x + 16}" y="{track_y - 2}" width="{(w - 32) * 0.62}" height="4" rx="2" fill="#70767F"/>',
        f'<rect x="{x + 16}" y="{track_y - 2}" width="{played - x - 16}" height="4" rx="2" fill="url(#played)"/>',
        f'<circle cx="{played}" cy="{track_y}" r="7" fill="#FFFFFF"/>',
        f'<circle cx="{played}" cy="{track_y}" r="3" fill="#2FB866"/>',
        # Play, next.
        f'<path d="M{x + 22} {row - 10} L{x + 39} {row} L{x + 22} {row + 10} Z" fill="#FFFFFF" '
        'stroke="#FFFFFF" stroke-width="2" stroke-linejoin="round"/>',
        f'<path d="M{x + 56} {row - 8} L{x + 67} {row} L{x + 56} {row + 8} Z" fill="#C9D0D8"/>',
        f'<rect x="{x + 68}" y="{row - 8}" width="3" height="16" fill="#C9D0D8"/>',
        text(x + 88, row + 6, 16, "#E8ECF1", "01:24 / 03:10"),
        # Volume icon and slider.
        f'<path d="M{x2 - 330} {row - 5} H{x2 - 324} L{x2 - 316} {row - 11} V{row + 11} '
        f'L{x2 - 324} {row + 5} H{x2 - 330} Z" fill="#E8ECF1"/>',
        f'<path d="M{x2 - 311} {row - 6} Q{x2 - 306} {row} {x2 - 311} {row + 6} M{x2 - 307} {row - 10} '
        f'Q{x2 - 299} {row} {x2 - 307} {row + 10}" fill="none" stroke="#E8ECF1" stroke-width="2" '
        'stroke-linecap="round"/>',
        f'<rect x="{x2 - 290}" y="{row - 2}" width="70" height="4" rx="2" fill="#4A5059"/>',
        f'<rect x="{x2 - 290}" y="{row - 2}" width="48" height="4" rx="2" fill="#E8ECF1"/>',
        f'<circle cx="{x2 - 242}" cy="{row}" r="6" fill="#FFFFFF"/>',
        # Share: three linked dots.
        f'<g stroke="#E8ECF1" stroke-width="2"><path d="M{x2 - 201} {row} L{x2 - 187} {row - 7} '
        f'M{x2 - 201} {row} L{x2 - 187} {row + 7}"/></g>',
        f'<g fill="#E8ECF1"><circle cx="{x2 - 201}" cy="{row}" r="4"/>'
        f'<circle cx="{x2 - 186}" cy="{row - 8}" r="4"/><circle cx="{x2 - 186}" cy="{row + 8}" r="4"/></g>',
        # Copy-link button: chain icon and label.
        f'<rect x="{bx}" y="{by}" width="{bw}" height="{bh}" rx="6" fill="#3A4049"/>',
        f'<g fill="none" stroke="#FFFFFF" stroke-width="2.2" stroke-linecap="round" '
        f'transform="translate({bx + 19} {by + bh / 2}) rotate(-45)">'
        '<rect x="-9" y="-4" width="10" height="8" rx="4"/><rect x="-1" y="-4" width="10" height="8" rx="4"/>'
        "</g>",
        text(bx + 33, by + 21, 16, "#FFFFFF", "复制链接"),
        # Full screen.
        f'<path d="M{x2 - 42} {row - 4} V{row - 9} H{x2 - 37} M{x2 - 26} {row - 9} H{x2 - 21} V{row - 4} '
        f'M{x2 - 21} {row + 4} V{row + 9} H{x2 - 26} M{x2 - 37} {row + 9} H{x2 - 42} V{row + 4}" '
        'fill="none" stroke="#E8ECF1" stroke-width="2"/>',
    ]
    return "".join(parts)


def info_strip():
    x, y = WIN_X, BAR_Y + BAR_H
    h = WIN_Y + WIN_H - y
    return (
        f'<path d="M{x} {y} H{x + WIN_W} V{y + h - 8} Q{x + WIN_W} {y + h} {x + WIN_W - 8} {y + h} '
        f'H{x + 8} Q{x} {y + h} {x} {y + h - 8} Z" fill="#FFFFFF"/>'
        + text(x + 16, y + 30, 17, "#2F3B48", "【精彩集锦】本周最佳操作合集", weight="bold")
        + text(x + WIN_W - 16, y + 30, 15, "#8A96A3", "播放 1.2万  ·  3 天前", anchor="end")
    )


def marking():
    """Red frame around the copy-link button and an arrow to it from a callout in the video."""
    bx, by, bw, bh = copy_link_box()
    fx, fy, fw, fh = bx - 6, by - 6, bw + 12, bh + 12
    cx, cy = fx + fw / 2, fy
    label_w, label_h = 214, 40
    lx, ly = WIN_X + WIN_W - label_w - 120, VIDEO_Y + 168
    start_x, start_y = lx + label_w / 2 + 40, ly + label_h
    tip_x, tip_y = cx - 4, cy - 6
    return (
        f'<rect x="{fx}" y="{fy}" width="{fw}" height="{fh}" rx="9" fill="none" stroke="{RED}" '
        'stroke-width="3.5"/>'
        # Arrow: a curved shaft with a solid head pointing down at the frame.
        f'<path d="M{start_x} {start_y + 4} C{start_x + 10} {start_y + 60} {tip_x - 4} {tip_y - 80} '
        f'{tip_x} {tip_y - 20}" fill="none" stroke="#FFFFFF" stroke-width="9" stroke-linecap="round" '
        'opacity="0.85"/>'
        f'<path d="M{start_x} {start_y + 4} C{start_x + 10} {start_y + 60} {tip_x - 4} {tip_y - 80} '
        f'{tip_x} {tip_y - 20}" fill="none" stroke="{RED}" stroke-width="5" stroke-linecap="round"/>'
        f'<path d="M{tip_x - 13} {tip_y - 26} L{tip_x + 13} {tip_y - 26} L{tip_x} {tip_y} Z" '
        f'fill="{RED}" stroke="#FFFFFF" stroke-width="2" stroke-linejoin="round"/>'
        # Callout.
        f'<rect x="{lx}" y="{ly}" width="{label_w}" height="{label_h}" rx="8" fill="{RED}" '
        'stroke="#FFFFFF" stroke-width="2"/>'
        + text(lx + label_w / 2, ly + 27, 19, "#FFFFFF", "点击“复制链接”", anchor="middle",
               weight="bold")
    )


def howto_svg():
    body = (
        f'<rect width="{W}" height="{H}" fill="url(#desk)"/>'
        f'<g filter="url(#shadow)"><rect x="{WIN_X}" y="{WIN_Y}" width="{WIN_W}" height="{WIN_H}" '
        'rx="8" fill="#FFFFFF"/></g>'
        + title_bar()
        + video_area()
        + control_bar()
        + info_strip()
        + marking()
    )
    return svg_document(W, H, DEFS, body)


def pictures():
    yield "howto/howto", howto_svg()
