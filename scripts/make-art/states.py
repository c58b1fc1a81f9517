"""Task state pictures for the list view: 15 x 15, index = task state number.

0 Downloading (green downward arrow), 1 Paused (two upright bars), 2 clock face,
3 cross, 4 Finished (green check mark). Same hues as the toolbar so a row's picture and the
button that leads to that state match.
"""

from svg import svg_document

SIZE = 15
GREEN = ("#43C16F", "#1F8B47")
AMBER = ("#FFB547", "#E98310")
RED = ("#F06262", "#CF3131")
BLUE = ("#3C8EEA", "#1F63C2")


def gradient(colours):
    top, bottom = colours
    return (
        '<linearGradient id="fill" x1="0" y1="0" x2="0" y2="1">'
        f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
        "</linearGradient>"
    )


def downloading():
    body = (
        '<path d="M5.5 1.5 H9.5 V6.5 H13 L7.5 13.5 L2 6.5 H5.5 Z" fill="url(#fill)" '
        'stroke="#1A7A3E" stroke-width="1" stroke-linejoin="round"/>'
        '<path d="M6.5 2.5 V7.5" stroke="#FFFFFF" stroke-opacity="0.35"/>'
    )
    return gradient(GREEN), body


def paused():
    body = (
        '<rect x="3" y="2" width="3" height="11" rx="0.8" fill="url(#fill)"/>'
        '<rect x="9" y="2" width="3" height="11" rx="0.8" fill="url(#fill)"/>'
    )
    return gradient(AMBER), body


def waiting():
    body = (
        '<circle cx="7.5" cy="7.5" r="6" fill="#FFFFFF" stroke="url(#fill)" stroke-width="1.5"/>'
        '<path d="M7.5 3.8 V7.5 H10.5" fill="none" stroke="#2A3644" stroke-width="1.3" '
        'stroke-linecap="round" stroke-linejoin="round"/>'
    )
    return gradient(BLUE), body


def failed():
    body = (
        '<path d="M3.5 3.5 L11.5 11.5 M11.5 3.5 L3.5 11.5" stroke="url(#fill)" '
        'stroke-width="2.6" stroke-linecap="round"/>'
    )
    return gradient(RED), body


def finished():
    body = (
        '<path d="M2.5 8 L6 11.5 L12.5 3.5" fill="none" stroke="url(#fill)" stroke-width="2.6" '
        'stroke-linecap="round" stroke-linejoin="round"/>'
    )
    return gradient(GREEN), body


STATES = (downloading, paused, waiting, failed, finished)


def pictures():
    for index, draw in enumerate(STATES):
        defs, body = draw()
        # Gradients on strokes use the stroke's box; userSpaceOnUse keeps them on the canvas.
        defs = defs.replace('x1="0" y1="0" x2="0" y2="1"',
                            'gradientUnits="userSpaceOnUse" x1="0" y1="1" x2="0" y2="14"')
        yield f"state/{index}", svg_document(SIZE, SIZE, defs, body)
