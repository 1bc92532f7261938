"""The stand-in's colours, shared by its style sheet and by the tests that recognise its pages on screen.

Flat colours, large areas: a screenshot can tell the pages apart by counting pixels, whatever the layout does.
"""

TEAL = (0x0F, 0x5E, 0x5A)  # the sidebar of the app and the backdrop of the signed-out page
PAPER = (0xFB, 0xFA, 0xF7)  # the reminder list pane
SUN = (0xFF, 0xD1, 0x66)  # the composer pinned to the bottom of the list pane
INDIGO = (0x3A, 0x2E, 0x8C)  # the service's own top toolbar (the program hides it)
PLUM = (0x6B, 0x2D, 0x5C)  # the identity provider's sign-in pages
SAND = (0xF2, 0xE8, 0xD5)  # the outside site


def css(rgb):
    return "#%02x%02x%02x" % rgb
