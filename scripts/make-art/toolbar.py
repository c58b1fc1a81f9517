"""Toolbar button pictures: 43 x 49, an icon above its caption, in three looks.

Each look is the same drawing with other colours, so the five buttons stay one family:
  normal   - the palette below on a transparent ground (the toolbar strip shows through)
  hover    - a light rounded plate behind, colours one step deeper
  disabled - the drawing desaturated and lifted towards white
Strokes of 1 px sit on half-pixel coordinates so they land on whole pixels.
"""

from svg import svg_document, CAPTION_FONT

WIDTH, HEIGHT = 43, 49

# Colour pairs (top, bottom) of each icon's gradient, for the normal and the hover look.
PALETTE = {
    "normal": {
        "green": ("#43C16F", "#23934C"),
        "amber": ("#FFB547", "#EE8A12"),
        "red": ("#F26B6B", "#D63A3A"),
        "blue": ("#4C9BF0", "#2A72D2"),
        "folder": ("#FFD36B", "#F2AE2E"),
        "folderBack": ("#F0B43C", "#D9931C"),
        "ink": "#3B4857",
        "paperLine": "#A9B7C6",
        "caption": "#2F3B48",
    },
    "hover": {
        "green": ("#38B864", "#1B8441"),
        "amber": ("#FFAB30", "#E27E05"),
        "red": ("#EE5858", "#C92A2A"),
        "blue": ("#3C8EEA", "#1F63C2"),
        "folder": ("#FFCC55", "#EEA31C"),
        "folderBack": ("#EBA82A", "#CF870F"),
        "ink": "#2A3644",
        "paperLine": "#93A4B6",
        "caption": "#14202C",
    },
}
PALETTE["disabled"] = PALETTE["normal"]

# The toolbar shows these pictures centred in 41 x 48 buttons without scaling, which hides
# column 0, column 42 and row 48: the plate keeps inside what stays visible.
HOVER_PLATE = '<rect x="1.5" y="0.5" width="40" height="47" rx="4.5" fill="url(#plate)" stroke="#9FCFB0"/>'
HOVER_DEFS = (
    '<linearGradient id="plate" x1="0" y1="0" x2="0" y2="1">'
    '<stop offset="0" stop-color="#F1FAF4"/><stop offset="1" stop-color="#DDF1E4"/>'
    "</linearGradient>"
)
# Grey, and lifted so that the darkest ink ends up a mid grey: reads as "not available".
DISABLED_FILTER = (
    '<filter id="off" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">'
    '<feColorMatrix type="saturate" values="0"/>'
    '<feComponentTransfer>'
    '<feFuncR type="linear" slope="0.48" intercept="0.47"/>'
    '<feFuncG type="linear" slope="0.48" intercept="0.47"/>'
    '<feFuncB type="linear" slope="0.5" intercept="0.48"/>'
    "</feComponentTransfer></filter>"
)


def gradient(gid, colours, x2="0", y2="1"):
    top, bottom = colours
    return (
        f'<linearGradient id="{gid}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
        f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
        "</linearGradient>"
    )


def icon_new(c):
    defs = gradient("paper", ("#FFFFFF", "#EAF0F6")) + gradient("badge", c["green"])
    body = f"""
  <path d="M13.5 5.5 H24.5 L29.5 10.5 V27.5 H13.5 Z" fill="url(#paper)" stroke="{c['ink']}" stroke-linejoin="round"/>
  <path d="M24.5 5.5 V10.5 H29.5" fill="#DCE4EC" stroke="{c['ink']}" stroke-linejoin="round"/>
  <path d="M16 13.5 H22 M16 16.5 H26 M16 19.5 H23" stroke="{c['paperLine']}"/>
  <circle cx="28" cy="23" r="5.5" fill="url(#badge)" stroke="#FFFFFF" stroke-width="1.5"/>
  <path d="M28 20 V26 M25 23 H31" stroke="#FFFFFF" stroke-width="1.6" stroke-linecap="round"/>"""
    return defs, body


def icon_start(c):
    defs = gradient("fill", c["green"])
    body = """
  <path d="M15.5 7 L30 16.5 L15.5 26 Z" fill="url(#fill)" stroke="url(#fill)" stroke-width="2.4" stroke-linejoin="round"/>
  <path d="M16.6 9.2 L27 16 L16.6 13.2 Z" fill="#FFFFFF" opacity="0.28"/>"""
    return defs, body


def icon_pause(c):
    defs = gradient("fill", c["amber"])
    body = """
  <rect x="14" y="6" width="5.5" height="21" rx="1.6" fill="url(#fill)"/>
  <rect x="23.5" y="6" width="5.5" height="21" rx="1.6" fill="url(#fill)"/>
  <rect x="15" y="7" width="1.5" height="19" rx="0.75" fill="#FFFFFF" opacity="0.35"/>
  <rect x="24.5" y="7" width="1.5" height="19" rx="0.75" fill="#FFFFFF" opacity="0.35"/>"""
    return defs, body


def icon_delete(c):
    defs = gradient("fill", c["red"])
    bar = 'x="10" y="14.25" width="23" height="4.5" rx="2.25" fill="url(#fill)"'
    body = f"""
  <g transform="rotate(45 21.5 16.5)"><rect {bar}/></g>
  <g transform="rotate(-45 21.5 16.5)"><rect {bar}/></g>"""
    return defs, body


def icon_folder(c):
    defs = (
        gradient("front", c["folder"])
        + gradient("back", c["folderBack"])
        + gradient("arrow", c["blue"])
    )
    body = """
  <path d="M10.5 9 Q10.5 7.5 12 7.5 H17.5 L19.5 9.5 H29 Q30.5 9.5 30.5 11 V25 Q30.5 26.5 29 26.5 H12 Q10.5 26.5 10.5 25 Z" fill="url(#back)"/>
  <path d="M10.5 13.5 Q10.5 12.5 11.5 12.5 H29.5 Q30.5 12.5 30.5 13.5 V25.5 Q30.5 26.5 29.5 26.5 H11.5 Q10.5 26.5 10.5 25.5 Z" fill="url(#front)"/>
  <path d="M11.5 13.5 H29.5" stroke="#FFFFFF" stroke-opacity="0.55"/>
  <path d="M17 24 Q17 15.5 26.5 15.5" fill="none" stroke="#FFFFFF" stroke-width="5" stroke-linecap="round"/>
  <path d="M24.5 10.5 L31.5 15.5 L24.5 20.5 Z" fill="#FFFFFF" stroke="#FFFFFF" stroke-width="2.5" stroke-linejoin="round"/>
  <path d="M17 24 Q17 15.5 26 15.5" fill="none" stroke="url(#arrow)" stroke-width="2.6" stroke-linecap="round"/>
  <path d="M25 12 L30.2 15.5 L25 19 Z" fill="url(#arrow)" stroke="url(#arrow)" stroke-width="1.2" stroke-linejoin="round"/>"""
    return defs, body


BUTTONS = {
    "new": ("新建", icon_new),
    "start": ("开始", icon_start),
    "pause": ("暂停", icon_pause),
    "delete": ("删除", icon_delete),
    "folder": ("目录", icon_folder),
}
LOOKS = ("normal", "hover", "disabled")


def button_svg(name, look):
    caption, draw = BUTTONS[name]
    colours = PALETTE[look]
    icon_defs, icon_body = draw(colours)
    defs = icon_defs
    parts = []
    if look == "hover":
        defs += HOVER_DEFS
        parts.append(HOVER_PLATE)
    if look == "disabled":
        defs += DISABLED_FILTER
    text = (
        f'<text x="21.5" y="44" text-anchor="middle" font-family="{CAPTION_FONT}" '
        f'font-size="12" fill="{colours["caption"]}">{caption}</text>'
    )
    content = icon_body + "\n  " + text
    if look == "disabled":
        content = f'<g filter="url(#off)">{content}\n  </g>'
    parts.append(content)
    return svg_document(WIDTH, HEIGHT, defs, "\n  ".join(parts))


def pictures():
    """Yields (relative path without extension, svg text) for every button and look."""
    for name in BUTTONS:
        for look in LOOKS:
            yield f"toolbar/{name}-{look}", button_svg(name, look)
