"""Application icon: the emblem alone, 256 x 256 (rendered also at 128 and 64)."""

import emblem
from svg import svg_document


def pictures():
    body = emblem.emblem("e", "scale(4)")
    yield "icon/fernlatch", svg_document(256, 256, emblem.tile_defs("e"), body)
