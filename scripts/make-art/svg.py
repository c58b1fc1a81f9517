"""Shared bits of the picture sources."""

# Captions are Chinese: rsvg-convert finds this family through fontconfig
# (Debian package fonts-wqy-microhei). make-art.sh refuses to render without it.
CAPTION_FONT = "WenQuanYi Micro Hei"
# Latin word marks.
WORD_FONT = "DejaVu Sans"


def svg_document(width, height, defs, body):
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}">\n'
        f"  <defs>{defs}</defs>\n  {body}\n</svg>\n"
    )
