#!/usr/bin/python3
"""Draws the interface's border and icon sprites into Resources/res-base.

Borders are nine-part panels: their outer quarters are the corners and caps that the rectangle
actor keeps at one texel per pixel while the middle stretches. Most are white so the actor's
colour tints them; the dark and bright panels carry the theme's grays. Icons are white shapes on
transparency, also tinted when drawn. Run on demand (Debian's python3-pil); the PNGs are committed.
"""
import argparse
import math
import os

from PIL import Image, ImageDraw, ImageFilter

WHITE = (255, 255, 255, 255)
# The theme's grays (qen::ColorPreset): DarkGray, Gray, BrightGray, VeryDarkGray.
DARK = (26, 26, 26, 255)
GRAY = (128, 128, 128, 255)
BRIGHT = (191, 191, 191, 255)
DEEP = (13, 13, 13, 255)

# Shapes are drawn this many times larger and reduced, for smooth edges.
SUPER = 4


def canvas(width, height):
    image = Image.new("RGBA", (width * SUPER, height * SUPER), (255, 255, 255, 0))
    return image, ImageDraw.Draw(image)


def finish(image, width, height):
    return image.resize((width, height), Image.LANCZOS)


def s(*values):
    return [v * SUPER for v in values]


def panel(fill, rim=None, radius=10, size=32, rim_width=2, open_side=None):
    image, draw = canvas(size, size)
    box = s(0, 0, size - 1, size - 1)
    if open_side == "bottom":
        box[3] += radius * 2 * SUPER
    if open_side == "right":
        box[2] += radius * 2 * SUPER
    draw.rounded_rectangle(box, radius=radius * SUPER, fill=rim or fill)
    if rim:
        inner = [box[0] + rim_width * SUPER, box[1] + rim_width * SUPER,
                 box[2] - rim_width * SUPER, box[3] - rim_width * SUPER]
        draw.rounded_rectangle(inner, radius=(radius - rim_width) * SUPER, fill=fill)
    return finish(image, size, size)


def chat_bubble(tail_side, size=32, radius=10):
    """A white chat bubble: rounded, with the corner at the author's side (top left for
    others' messages, top right for one's own) left square as the bubble's tail."""
    image, draw = canvas(size, size)
    draw.rounded_rectangle(s(0, 0, size - 1, size - 1), radius=radius * SUPER, fill=WHITE)
    half = size // 2
    corner = s(0, 0, half, half) if tail_side == "left" else s(half - 1, 0, size - 1, half)
    draw.rectangle(corner, fill=WHITE)
    return finish(image, size, size)


def outline_panel(size=32, radius=10, width=2):
    image, draw = canvas(size, size)
    draw.rounded_rectangle(s(1, 1, size - 2, size - 2), radius=radius * SUPER, outline=WHITE,
                           width=width * SUPER)
    return finish(image, size, size)


def icon(draw_shape, size=64, height=None):
    height = height or size
    image, draw = canvas(size, height)
    draw_shape(draw, lambda *v: s(*v))
    return finish(image, size, height)


def arrow_left(draw, p):
    draw.line(p(42, 12, 20, 32, 42, 52), fill=WHITE, width=7 * SUPER, joint="curve")


def arrow_next(draw, p):
    draw.line(p(22, 12, 44, 32, 22, 52), fill=WHITE, width=7 * SUPER, joint="curve")


def cross(draw, p):
    draw.line(p(16, 16, 48, 48), fill=WHITE, width=7 * SUPER)
    draw.line(p(48, 16, 16, 48), fill=WHITE, width=7 * SUPER)


def call_accept(draw, p):
    # A handset lifted: a thick arc with its two ends.
    draw.arc(p(10, 10, 54, 54), start=110, end=250, fill=WHITE, width=8 * SUPER)
    draw.ellipse(p(8, 8, 24, 24), fill=WHITE)
    draw.ellipse(p(8, 40, 24, 56), fill=WHITE)


def call_cancel(draw, p):
    # A handset laid down: the arc turned on its back.
    draw.arc(p(6, 26, 58, 70), start=200, end=340, fill=WHITE, width=8 * SUPER)
    draw.rounded_rectangle(p(4, 34, 20, 46), radius=4 * SUPER, fill=WHITE)
    draw.rounded_rectangle(p(44, 34, 60, 46), radius=4 * SUPER, fill=WHITE)


def clear(draw, p):
    draw.ellipse(p(4, 4, 60, 60), fill=WHITE)
    draw.line(p(22, 22, 42, 42), fill=(0, 0, 0, 0), width=6 * SUPER)
    draw.line(p(42, 22, 22, 42), fill=(0, 0, 0, 0), width=6 * SUPER)


def drop_down(draw, p):
    draw.polygon(p(12, 22, 52, 22, 32, 46), fill=WHITE)


def list_lines(draw, p):
    for y in (16, 32, 48):
        draw.ellipse(p(8, y - 4, 16, y + 4), fill=WHITE)
        draw.rectangle(p(22, y - 3, 56, y + 3), fill=WHITE)


def magnifier(draw, p):
    draw.ellipse(p(8, 8, 40, 40), outline=WHITE, width=6 * SUPER)
    draw.line(p(36, 36, 56, 56), fill=WHITE, width=8 * SUPER)


def marker(filled):
    def shape(draw, p):
        if filled:
            draw.ellipse(p(10, 10, 54, 54), fill=WHITE)
        else:
            draw.ellipse(p(10, 10, 54, 54), outline=WHITE, width=5 * SUPER)
    return shape


def scrollbar(horizontal):
    def shape(draw, p):
        if horizontal:
            draw.rounded_rectangle(p(2, 20, 61, 43), radius=11 * SUPER, fill=WHITE)
        else:
            draw.rounded_rectangle(p(20, 2, 43, 61), radius=11 * SUPER, fill=WHITE)
    return shape


def shutter(draw, p):
    draw.ellipse(p(2, 2, 61, 61), outline=WHITE, width=4 * SUPER)
    draw.ellipse(p(10, 10, 53, 53), fill=WHITE)


def star(filled):
    points = []
    for i in range(10):
        radius = 28 if i % 2 == 0 else 12
        angle = -math.pi / 2 + i * math.pi / 5
        points += [32 + radius * math.cos(angle), 33 + radius * math.sin(angle)]

    def shape(draw, p):
        if filled:
            draw.polygon(p(*points), fill=WHITE)
        else:
            draw.line(p(*(points + points[:2])), fill=WHITE, width=4 * SUPER, joint="curve")
    return shape


def download_start(draw, p):
    draw.rectangle(p(27, 6, 37, 34), fill=WHITE)
    draw.polygon(p(14, 30, 50, 30, 32, 48), fill=WHITE)
    draw.rectangle(p(10, 52, 54, 58), fill=WHITE)


# The inbox's marks are coloured: the rectangle actor that draws them stays white.
NEW_RED = (230, 60, 30, 255)
KEY_YELLOW = (250, 220, 80, 255)
KEY_INK = (60, 50, 20, 255)


def new_banner(draw, p):
    # A ribbon across the bottom-right corner.
    draw.polygon(p(64, 16, 64, 40, 40, 64, 16, 64), fill=NEW_RED)
    draw.line(p(64, 22, 22, 64), fill=WHITE, width=3 * SUPER)


def broken_series(draw, p):
    draw.rectangle(p(8, 8, 56, 56), outline=BRIGHT, width=4 * SUPER)
    draw.line(p(34, 4, 26, 24, 38, 38, 28, 60), fill=(0, 0, 0, 0), width=6 * SUPER)
    draw.line(p(34, 4, 26, 24, 38, 38, 28, 60), fill=NEW_RED, width=3 * SUPER)


def page(draw, p):
    draw.polygon(p(14, 4, 42, 4, 52, 14, 52, 60, 14, 60), fill=WHITE)
    for y in (22, 32, 42, 52):
        draw.rectangle(p(20, y - 2, 46, y + 1), fill=GRAY)


def postit_key_image(draw, p):
    draw.rectangle(p(6, 6, 58, 58), fill=KEY_YELLOW)
    draw.ellipse(p(14, 20, 32, 38), outline=KEY_INK, width=4 * SUPER)
    draw.rectangle(p(30, 27, 52, 31), fill=KEY_INK)
    draw.rectangle(p(44, 31, 48, 38), fill=KEY_INK)


def dot(draw, p):
    draw.ellipse(p(18, 18, 46, 46), fill=WHITE)


def product_mark(draw, p):
    # The product's mark: a ring around a cross.
    draw.ellipse(p(4, 4, 60, 60), outline=WHITE, width=5 * SUPER)
    draw.rectangle(p(27, 16, 37, 48), fill=WHITE)
    draw.rectangle(p(16, 27, 48, 37), fill=WHITE)


# Cuts: transparent white, so that the reduction blends the cut edges with white, not black.
CUT = (255, 255, 255, 0)
# The messaging colours of the demo picture: Secondary's blue and the theme's gray.
BLUE = (12, 125, 255, 255)


def stroke(draw, p, points, width, fill=WHITE):
    """A polyline with round joints and round ends, in 64-grid units."""
    draw.line(p(*points), fill=fill, width=width * SUPER, joint="curve")
    for x, y in (points[:2], points[-2:]):
        r = width / 2
        draw.ellipse(p(x - r, y - r, x + r, y + r), fill=fill)


def arrow_head(draw, p, tip, direction, length=14, half=11, fill=WHITE):
    """A filled triangle whose point is at tip, pointing along direction (dx, dy)."""
    dx, dy = direction
    n = math.hypot(dx, dy)
    dx, dy = dx / n, dy / n
    bx, by = tip[0] - dx * length, tip[1] - dy * length
    draw.polygon(p(tip[0], tip[1], bx - dy * half, by + dx * half, bx + dy * half, by - dx * half),
                 fill=fill)


def arc_points(cx, cy, rx, ry, start, end, steps=24):
    """Points along an ellipse from start to end degrees (clockwise on screen, 0 at 3 o'clock)."""
    points = []
    for i in range(steps + 1):
        a = math.radians(start + (end - start) * i / steps)
        points += [cx + rx * math.cos(a), cy + ry * math.sin(a)]
    return points


# Letters and digits as strokes in a 10 x 16 cell (x right, y down), for the few marks that
# carry text: the zoom ratios, the recording mark and the round-square link buttons.
GLYPHS = {
    "1": (6, [[1, 4, 5, 0, 5, 16]]),
    "2": (10, [arc_points(5, 5, 4.5, 5, 190, 370, 12) + [0.5, 16, 10, 16]]),
    "4": (10, [[7, 16, 7, 0, 0, 11, 10, 11]]),
    ":": (2, [[1, 5, 1, 5], [1, 13, 1, 13]]),
    "R": (10, [[0, 16, 0, 0] + arc_points(5, 4, 4.5, 4, 270, 450, 8) + [0, 8], [4, 8, 9.5, 16]]),
    "E": (9, [[9, 0, 0, 0, 0, 16, 9, 16], [0, 8, 7, 8]]),
    "C": (10, [arc_points(5.5, 8, 5, 8, 45, 315, 16)]),
    "f": (8, [[8, 1.5] + arc_points(6, 4, 3, 3.5, 300, 180, 6) + [3, 16], [0, 6.5, 8, 6.5]]),
    "t": (8, [[3, 0, 3, 13] + arc_points(6, 13, 3, 3, 180, 90, 4), [0, 5.5, 8, 5.5]]),
}


def text_strokes(draw, p, text, left, top, unit, width, fill=WHITE, gap=4):
    x = left
    for ch in text:
        advance, lines = GLYPHS[ch]
        for line in lines:
            points = []
            for i in range(0, len(line), 2):
                points += [x + line[i] * unit, top + line[i + 1] * unit]
            stroke(draw, p, points, width, fill)
        x += (advance + gap) * unit


def text_width(text, unit, gap=4):
    return sum((GLYPHS[ch][0] + gap) * unit for ch in text) - gap * unit


def centred_text(draw, p, text, unit, width, cx=32, cy=32, fill=WHITE):
    text_strokes(draw, p, text, cx - text_width(text, unit) / 2, cy - 8 * unit, unit, width, fill)


# The view's tools and annotations.

def angle(draw, p):
    stroke(draw, p, [40, 8, 10, 52, 58, 52], 5)
    draw.arc(p(-14, 28, 34, 76), start=304, end=360, fill=WHITE, width=4 * SUPER)


def remote_angle(draw, p):
    # Two lines that do not meet, a dotted arc of the angle between their directions joining them.
    vertex = (62, 32)
    inner = []
    for end in ((4, 6), (4, 58)):
        t = 0.45
        x, y = end[0] + (vertex[0] - end[0]) * t, end[1] + (vertex[1] - end[1]) * t
        stroke(draw, p, [end[0], end[1], x, y], 6)
        inner.append((x, y))
    radius = math.hypot(vertex[0] - inner[0][0], vertex[1] - inner[0][1])
    spread = math.degrees(math.atan2(26, 58))
    dots = arc_points(*vertex, radius, radius, 180 - spread * 0.6, 180 + spread * 0.6, 2)
    for i in range(0, len(dots), 2):
        draw.ellipse(p(dots[i] - 2.5, dots[i + 1] - 2.5, dots[i] + 2.5, dots[i + 1] + 2.5),
                     fill=WHITE)


def length_ratio(draw, p):
    # A long and a short measured length, one above the other.
    for left, right, y in ((6, 58, 18), (6, 34, 46)):
        stroke(draw, p, [left, y, right, y], 5)
        stroke(draw, p, [left, y - 8, left, y + 8], 4)
        stroke(draw, p, [right, y - 8, right, y + 8], 4)


def annot_arrow(draw, p):
    stroke(draw, p, [10, 54, 44, 20], 6)
    arrow_head(draw, p, (56, 8), (1, -1), length=24, half=14)


def measure(draw, p):
    # A ruler with its scale cut into the upper edge.
    draw.rounded_rectangle(p(2, 20, 62, 44), radius=3 * SUPER, fill=WHITE)
    for i, x in enumerate(range(10, 58, 8)):
        depth = 12 if i % 2 == 0 else 7
        draw.rectangle(p(x - 1.5, 19, x + 1.5, 20 + depth), fill=CUT)


def circle_outline(draw, p):
    draw.ellipse(p(5, 11, 59, 53), outline=WHITE, width=5 * SUPER)


def measurement_handle(draw, p):
    draw.ellipse(p(2, 2, 62, 62), fill=WHITE)


def text_tool(draw, p):
    draw.rectangle(p(10, 8, 54, 17), fill=WHITE)
    draw.rectangle(p(27, 8, 37, 56), fill=WHITE)
    draw.rectangle(p(20, 50, 44, 56), fill=WHITE)


def note(draw, p):
    # A square note with its lower right corner folded.
    draw.polygon(p(6, 6, 58, 6, 58, 42, 42, 58, 6, 58), fill=WHITE)
    draw.polygon(p(58, 42, 42, 42, 42, 58), fill=CUT)
    draw.line(p(58, 42, 42, 42, 42, 58), fill=WHITE, width=3 * SUPER)
    for y in (18, 28, 38):
        draw.rectangle(p(14, y - 2, 50 if y < 38 else 36, y + 2), fill=CUT)


def annotation_rename(draw, p):
    # A pencil.
    draw.polygon(p(44, 6, 58, 20, 24, 54, 10, 40), fill=WHITE)
    draw.polygon(p(10, 40, 24, 54, 4, 60), fill=WHITE)
    draw.line(p(13, 43, 21, 51), fill=CUT, width=3 * SUPER)
    draw.line(p(38, 12, 52, 26), fill=CUT, width=3 * SUPER)


def levelwindow(draw, p):
    # Contrast: a ring, half of it filled.
    draw.ellipse(p(6, 6, 58, 58), outline=WHITE, width=5 * SUPER)
    draw.pieslice(p(6, 6, 58, 58), start=90, end=270, fill=WHITE)


def levelwindow_presets(draw, p):
    draw.ellipse(p(2, 14, 38, 50), outline=WHITE, width=4 * SUPER)
    draw.pieslice(p(2, 14, 38, 50), start=90, end=270, fill=WHITE)
    for y in (20, 32, 44):
        draw.rectangle(p(44, y - 3, 62, y + 3), fill=WHITE)


def move(draw, p):
    stroke(draw, p, [32, 14, 32, 50], 6)
    stroke(draw, p, [14, 32, 50, 32], 6)
    for tip, direction in (((32, 2), (0, -1)), ((32, 62), (0, 1)), ((2, 32), (-1, 0)),
                           ((62, 32), (1, 0))):
        arrow_head(draw, p, tip, direction, length=14, half=10)


def thickslices(draw, p):
    # A slab of slices seen from the side: three plates, the middle one solid.
    for y, solid in ((12, False), (30, True), (48, False)):
        points = p(16, y - 6, 60, y - 6, 48, y + 6, 4, y + 6)
        if solid:
            draw.polygon(points, fill=WHITE)
        else:
            draw.line(points + points[:2], fill=WHITE, width=3 * SUPER, joint="curve")


def cine(draw, p):
    # A strip of film with two frames.
    draw.rectangle(p(12, 2, 52, 62), fill=WHITE)
    for y in range(6, 60, 9):
        draw.rectangle(p(15, y, 19, y + 4), fill=CUT)
        draw.rectangle(p(45, y, 49, y + 4), fill=CUT)
    draw.rectangle(p(23, 7, 41, 29), fill=CUT)
    draw.rectangle(p(23, 35, 41, 57), fill=CUT)


# Zoom modes: free, fixed screen-to-image ratios and the true physical size.

def zoom_free(draw, p):
    magnifier(draw, p)
    draw.rectangle(p(22, 15, 26, 33), fill=WHITE)
    draw.rectangle(p(15, 22, 33, 26), fill=WHITE)


def zoom_ratio(text):
    def shape(draw, p):
        centred_text(draw, p, text, 2.3, 6)
    return shape


def zoom_real(draw, p):
    # The magnifier over a ruler: what it shows is the true size.
    magnifier(draw, p)
    draw.rectangle(p(0, 50, 34, 58), fill=WHITE)
    for x in (5, 12, 19, 26):
        draw.rectangle(p(x - 1, 50, x + 1, 53), fill=CUT)


def eye(draw, p):
    outline = arc_points(32, 58, 38, 40, 222, 318, 16) + arc_points(32, 6, 38, 40, 42, 138, 16)
    draw.line(p(*(outline + outline[:2])), fill=WHITE, width=5 * SUPER, joint="curve")
    draw.ellipse(p(22, 22, 42, 42), fill=WHITE)


def trashcan(draw, p):
    draw.rectangle(p(25, 4, 39, 12), outline=WHITE, width=3 * SUPER)
    draw.rounded_rectangle(p(8, 11, 56, 17), radius=2 * SUPER, fill=WHITE)
    draw.polygon(p(13, 20, 51, 20, 47, 60, 17, 60), fill=WHITE)
    for x in (24, 32, 40):
        draw.rectangle(p(x - 1.5, 27, x + 1.5, 52), fill=CUT)


def postit_key_image_white(draw, p):
    # The key-image note in white, for buttons that tint their icon.
    draw.rectangle(p(6, 6, 58, 58), fill=WHITE)
    draw.ellipse(p(14, 20, 32, 38), outline=CUT, width=4 * SUPER)
    draw.rectangle(p(30, 27, 52, 31), fill=CUT)
    draw.rectangle(p(44, 31, 48, 38), fill=CUT)


def fingerprint(draw, p):
    # The product's tool mark: the ridges of a fingertip as nested open arcs.
    rings = ((4, 200, 340), (10, 170, 380), (16, 160, 390), (22, 170, 360), (28, 185, 350))
    for radius, start, end in rings:
        draw.arc(p(32 - radius * 0.8, 34 - radius, 32 + radius * 0.8, 34 + radius), start=start,
                 end=end, fill=WHITE, width=3 * SUPER)
    draw.line(p(32, 30, 32, 44), fill=WHITE, width=3 * SUPER)


def phone(draw, p, box):
    left, top, right, bottom = box
    draw.rounded_rectangle(p(left, top, right, bottom), radius=4 * SUPER, outline=WHITE,
                           width=4 * SUPER)
    draw.rectangle(p((left + right) / 2 - 3, bottom - 7, (left + right) / 2 + 3, bottom - 5),
                   fill=WHITE)


def rotation_device_motion(draw, p):
    phone(draw, p, (22, 14, 42, 50))
    draw.arc(p(4, 4, 60, 60), start=200, end=320, fill=WHITE, width=4 * SUPER)
    draw.arc(p(4, 4, 60, 60), start=20, end=140, fill=WHITE, width=4 * SUPER)
    arrow_head(draw, p, (56, 18), (1, 1.3), length=11, half=7)
    arrow_head(draw, p, (8, 46), (-1, -1.3), length=11, half=7)


def tilt_device_motion(draw, p):
    # The device leaned back, with the tilt's up and down arrows beside it.
    draw.polygon(p(14, 16, 38, 16, 42, 52, 10, 52), outline=WHITE, width=4 * SUPER)
    draw.rectangle(p(23, 44, 29, 46), fill=WHITE)
    stroke(draw, p, [54, 20, 54, 44], 4)
    arrow_head(draw, p, (54, 6), (0, -1), length=12, half=8)
    arrow_head(draw, p, (54, 58), (0, 1), length=12, half=8)


def rounded_badge(draw, p, box=(4, 4, 60, 60)):
    draw.rounded_rectangle(p(*box), radius=12 * SUPER, fill=WHITE)


def link_video(draw, p):
    rounded_badge(draw, p, (2, 10, 62, 54))
    draw.polygon(p(24, 20, 46, 32, 24, 44), fill=CUT)


def link_letter(letter):
    def shape(draw, p):
        rounded_badge(draw, p)
        text_strokes(draw, p, letter, 24 if letter == "f" else 23, 14, 2.3, 6, fill=CUT)
    return shape


def homepage(draw, p):
    # A house.
    stroke(draw, p, [6, 30, 32, 8, 58, 30], 6)
    draw.rectangle(p(14, 30, 50, 58), fill=WHITE)
    draw.polygon(p(14, 30, 32, 14, 50, 30), fill=WHITE)
    draw.rectangle(p(27, 40, 37, 58), fill=CUT)


def mail(draw, p):
    draw.rectangle(p(6, 14, 58, 50), outline=WHITE, width=5 * SUPER)
    draw.line(p(8, 16, 32, 36, 56, 16), fill=WHITE, width=5 * SUPER, joint="curve")


# The screens' buttons, rows and marks.

def arrow_pointer(draw, p):
    # A solid arrow pointing left, at what the hint explains.
    draw.rectangle(p(26, 25, 60, 39), fill=WHITE)
    draw.polygon(p(4, 32, 30, 8, 30, 56), fill=WHITE)


def barcode(draw, p):
    x = 8
    for w in (3, 1.5, 4, 1.5, 1.5, 5, 1.5, 3, 1.5, 4, 1.5, 3):
        draw.rectangle(p(x, 12, x + w, 52), fill=WHITE)
        x += w + 2.4


def calibrate(draw, p):
    # A known distance between two marks.
    stroke(draw, p, [6, 14, 6, 50], 4)
    stroke(draw, p, [58, 14, 58, 50], 4)
    stroke(draw, p, [18, 32, 46, 32], 4)
    arrow_head(draw, p, (11, 32), (-1, 0), length=12, half=9)
    arrow_head(draw, p, (53, 32), (1, 0), length=12, half=9)


def camera(draw, p):
    draw.rounded_rectangle(p(4, 18, 60, 54), radius=6 * SUPER, fill=WHITE)
    draw.polygon(p(20, 18, 25, 10, 39, 10, 44, 18), fill=WHITE)
    draw.ellipse(p(19, 23, 45, 49), fill=CUT)
    draw.ellipse(p(24, 28, 40, 44), fill=WHITE)


def ce_letters(draw, p, left, top, height, width, fill=WHITE):
    """The CE mark: the C and the E are arcs of equal circles, the E with its middle bar."""
    r = height / 2
    half = width / 2
    c, e = left + r, left + 2.75 * r
    draw.arc(p(c - r + half, top + half, c + r - half, top + height - half), start=60, end=300,
             fill=fill, width=int(width * SUPER))
    draw.arc(p(e - r + half, top + half, e + r - half, top + height - half), start=80, end=280,
             fill=fill, width=int(width * SUPER))
    draw.rectangle(p(e - r + half, top + r - half * 0.8, e + r * 0.15, top + r + half * 0.8),
                   fill=fill)


def ce_mark(draw, p):
    ce_letters(draw, p, 4, 8, 48, 8)


def no_ce_mark(draw, p):
    ce_letters(draw, p, 4, 8, 48, 8, fill=GRAY)
    draw.line(p(6, 60, 74, 4), fill=CUT, width=12 * SUPER)
    draw.line(p(6, 60, 74, 4), fill=WHITE, width=5 * SUPER)


def chain_link(draw, p, box):
    draw.rounded_rectangle(p(*box), radius=10 * SUPER, outline=WHITE, width=5 * SUPER)


def chain_closed(draw, p):
    chain_link(draw, p, (2, 20, 38, 44))
    chain_link(draw, p, (26, 20, 62, 44))


def chain_open(draw, p):
    chain_link(draw, p, (0, 20, 28, 44))
    chain_link(draw, p, (36, 20, 64, 44))
    for y in (10, 54):
        stroke(draw, p, [32, y - 4, 32, y + 4], 4)


def changelog(draw, p):
    # A clock turned back: the history of changes.
    draw.arc(p(6, 6, 58, 58), start=200, end=490, fill=WHITE, width=5 * SUPER)
    arrow_head(draw, p, (12, 14), (-0.2, -1), length=14, half=9)
    stroke(draw, p, [32, 18, 32, 33, 42, 40], 5)


def bubble(draw, p, box, tail_left, fill=WHITE):
    left, top, right, bottom = box
    draw.rounded_rectangle(p(*box), radius=9 * SUPER, fill=fill)
    if tail_left:
        draw.polygon(p(left + 6, bottom - 6, left + 18, bottom - 2, left + 2, bottom + 8),
                     fill=fill)
    else:
        draw.polygon(p(right - 6, bottom - 6, right - 18, bottom - 2, right - 2, bottom + 8),
                     fill=fill)


def chat(draw, p):
    bubble(draw, p, (2, 4, 44, 34), True)
    draw.rounded_rectangle(p(18, 22, 64, 56), radius=11 * SUPER, fill=CUT)
    bubble(draw, p, (22, 26, 62, 52), False)


def conversation(draw, p):
    bubble(draw, p, (4, 8, 60, 48), True)
    for x in (20, 32, 44):
        draw.ellipse(p(x - 4, 24, x + 4, 32), fill=CUT)


def check(draw, p):
    stroke(draw, p, [10, 34, 25, 49, 54, 16], 8)


def clinic(draw, p):
    draw.rectangle(p(8, 12, 56, 60), fill=WHITE)
    draw.rectangle(p(28, 18, 36, 40), fill=CUT)
    draw.rectangle(p(21, 25, 43, 33), fill=CUT)
    draw.rectangle(p(26, 46, 38, 60), fill=CUT)
    draw.rectangle(p(4, 8, 60, 13), fill=WHITE)


def download_stop(draw, p):
    # The download's tray under a stop sign.
    draw.ellipse(p(12, 2, 52, 42), outline=WHITE, width=5 * SUPER)
    draw.rectangle(p(24, 14, 40, 30), fill=WHITE)
    draw.rectangle(p(10, 52, 54, 58), fill=WHITE)


def globe(draw, p):
    draw.ellipse(p(4, 4, 60, 60), outline=WHITE, width=4 * SUPER)
    draw.ellipse(p(20, 4, 44, 60), outline=WHITE, width=4 * SUPER)
    draw.rectangle(p(30, 4, 34, 60), fill=WHITE)
    draw.rectangle(p(4, 30, 60, 34), fill=WHITE)
    draw.rectangle(p(9, 16.5, 55, 19.5), fill=WHITE)
    draw.rectangle(p(9, 44.5, 55, 47.5), fill=WHITE)


def person(draw, p, cx, top, size, fill=WHITE):
    head = size * 0.42
    draw.ellipse(p(cx - head / 2, top, cx + head / 2, top + head), fill=fill)
    draw.pieslice(p(cx - size / 2, top + head + size * 0.06, cx + size / 2, top + head + size),
                  start=180, end=360, fill=fill)


def user(draw, p):
    person(draw, p, 32, 4, 56)


def group(draw, p):
    person(draw, p, 16, 12, 30)
    person(draw, p, 48, 12, 30)
    draw.ellipse(p(16, 2, 48, 64), fill=CUT)
    person(draw, p, 32, 6, 46)


def inbox(draw, p):
    draw.line(p(6, 34, 20, 34, 24, 44, 40, 44, 44, 34, 58, 34), fill=WHITE, width=4 * SUPER,
              joint="curve")
    draw.rectangle(p(4, 32, 8, 58), fill=WHITE)
    draw.rectangle(p(56, 32, 60, 58), fill=WHITE)
    draw.rectangle(p(4, 54, 60, 58), fill=WHITE)
    draw.rectangle(p(28, 4, 36, 22), fill=WHITE)
    draw.polygon(p(18, 20, 46, 20, 32, 36), fill=WHITE)


def key_shape(draw, p, x, y, scale=1.0):
    r = 8 * scale
    draw.ellipse(p(x, y - r, x + 2 * r, y + r), outline=WHITE, width=int(5 * scale * SUPER))
    draw.rectangle(p(x + 2 * r - 1, y - 2.5 * scale, x + 2 * r + 20 * scale, y + 2.5 * scale),
                   fill=WHITE)
    draw.rectangle(p(x + 2 * r + 12 * scale, y, x + 2 * r + 16 * scale, y + 9 * scale),
                   fill=WHITE)


def key_image_next(draw, p):
    key_shape(draw, p, 2, 32)
    draw.line(p(46, 16, 60, 32, 46, 48), fill=WHITE, width=6 * SUPER, joint="curve")


def login(draw, p):
    draw.line(p(36, 6, 58, 6, 58, 58, 36, 58), fill=WHITE, width=5 * SUPER, joint="curve")
    stroke(draw, p, [4, 32, 30, 32], 6)
    arrow_head(draw, p, (46, 32), (1, 0), length=18, half=13)


def logout(draw, p):
    draw.line(p(28, 6, 6, 6, 6, 58, 28, 58), fill=WHITE, width=5 * SUPER, joint="curve")
    stroke(draw, p, [20, 32, 44, 32], 6)
    arrow_head(draw, p, (62, 32), (1, 0), length=18, half=13)


def maximize(draw, p):
    for sx, sy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
        x, y = 32 - sx * 26, 32 - sy * 26
        stroke(draw, p, [x + sx * 16, y, x, y, x, y + sy * 16], 5)


def minimize(draw, p):
    for sx, sy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
        x, y = 32 - sx * 8, 32 - sy * 8
        stroke(draw, p, [x - sx * 16, y, x, y, x, y - sy * 16], 5)


def menu(draw, p):
    for y in (16, 32, 48):
        draw.rounded_rectangle(p(8, y - 4, 56, y + 4), radius=2 * SUPER, fill=WHITE)


def plus(draw, p):
    draw.rectangle(p(28, 10, 36, 54), fill=WHITE)
    draw.rectangle(p(10, 28, 54, 36), fill=WHITE)


def minus(draw, p):
    draw.rectangle(p(10, 28, 54, 36), fill=WHITE)


def microphone(draw, p):
    draw.rounded_rectangle(p(23, 4, 41, 38), radius=9 * SUPER, fill=WHITE)
    draw.arc(p(14, 16, 50, 46), start=0, end=180, fill=WHITE, width=4 * SUPER)
    draw.rectangle(p(30, 45, 34, 56), fill=WHITE)
    draw.rectangle(p(20, 55, 44, 59), fill=WHITE)


def password(draw, p):
    # A padlock.
    draw.arc(p(18, 4, 46, 40), start=180, end=360, fill=WHITE, width=6 * SUPER)
    draw.rectangle(p(18, 21, 24, 28), fill=WHITE)
    draw.rectangle(p(40, 21, 46, 28), fill=WHITE)
    draw.rounded_rectangle(p(10, 27, 54, 60), radius=4 * SUPER, fill=WHITE)
    draw.ellipse(p(28, 36, 36, 44), fill=CUT)
    draw.rectangle(p(30, 40, 34, 52), fill=CUT)


def query_retrieve(draw, p):
    # The archive: a stack of discs.
    draw.rectangle(p(10, 12, 54, 52), fill=WHITE)
    draw.ellipse(p(10, 4, 54, 20), fill=WHITE)
    draw.ellipse(p(10, 44, 54, 60), fill=WHITE)
    for y in (20, 34):
        draw.arc(p(10, y - 4, 54, y + 12), start=0, end=180, fill=CUT, width=3 * SUPER)
    draw.ellipse(p(14, 7, 50, 17), fill=CUT)
    draw.ellipse(p(16, 8, 48, 16), fill=WHITE)


def rec(draw, p):
    draw.ellipse(p(6, 10, 50, 54), fill=WHITE)
    text_strokes(draw, p, "REC", 64, 12, 2.5, 6)


def recycle(draw, p):
    draw.arc(p(8, 8, 56, 56), start=200, end=330, fill=WHITE, width=6 * SUPER)
    draw.arc(p(8, 8, 56, 56), start=20, end=150, fill=WHITE, width=6 * SUPER)
    arrow_head(draw, p, (58, 22), (0.6, 1), length=15, half=10)
    arrow_head(draw, p, (6, 42), (-0.6, -1), length=15, half=10)


def send(draw, p):
    draw.polygon(p(6, 8, 60, 32, 6, 56, 14, 32), fill=WHITE)
    draw.line(p(14, 32, 36, 32), fill=CUT, width=3 * SUPER)


def series(next_one):
    # Two images of a stack and the direction to step through the series.
    def shape(draw, p):
        def x(*values):
            return [64 - v if next_one and i % 2 == 0 else v for i, v in enumerate(values)]

        def box(left, top, right, bottom):
            xs = sorted(x(left, 0, right, 0)[0::2])
            return [xs[0], top, xs[1], bottom]
        draw.rectangle(p(*box(36, 10, 60, 38)), outline=WHITE, width=3 * SUPER)
        draw.rectangle(p(*box(25, 19, 53, 51)), fill=CUT)
        draw.rectangle(p(*box(28, 22, 50, 48)), fill=WHITE)
        draw.line(p(*x(20, 18, 6, 32, 20, 46)), fill=WHITE, width=6 * SUPER, joint="curve")
    return shape


def settings(draw, p):
    points = []
    teeth = 8
    for i in range(teeth * 4):
        a = 2 * math.pi * (i - 0.5) / (teeth * 4)
        radius = 29 if (i % 4) in (1, 2) else 21
        points += [32 + radius * math.cos(a), 32 + radius * math.sin(a)]
    draw.polygon(p(*points), fill=WHITE)
    draw.ellipse(p(11, 11, 53, 53), fill=WHITE)
    draw.ellipse(p(23, 23, 41, 41), fill=CUT)


def silcrow(draw, p):
    # The section sign, from three arcs.
    width = 5 * SUPER
    draw.arc(p(21, 4, 43, 28), start=100, end=330, fill=WHITE, width=width)
    draw.ellipse(p(20, 20, 44, 44), outline=WHITE, width=width)
    draw.arc(p(21, 36, 43, 60), start=280, end=510, fill=WHITE, width=width)


def speaker(draw, p):
    draw.polygon(p(4, 24, 16, 24, 32, 10, 32, 54, 16, 40, 4, 40), fill=WHITE)
    draw.arc(p(22, 20, 46, 44), start=-50, end=50, fill=WHITE, width=4 * SUPER)
    draw.arc(p(18, 10, 58, 54), start=-50, end=50, fill=WHITE, width=4 * SUPER)


def tip(draw, p):
    # A light bulb.
    draw.ellipse(p(14, 2, 50, 38), fill=WHITE)
    draw.polygon(p(20, 30, 44, 30, 40, 44, 24, 44), fill=WHITE)
    draw.rounded_rectangle(p(23, 47, 41, 52), radius=2 * SUPER, fill=WHITE)
    draw.rounded_rectangle(p(26, 55, 38, 60), radius=2 * SUPER, fill=WHITE)
    draw.arc(p(20, 8, 44, 32), start=190, end=250, fill=CUT, width=3 * SUPER)


def vendor_logo(draw, p):
    # The vendor's mark: a hexagon around three rising bars.
    points = []
    for i in range(6):
        a = math.radians(30 + 60 * i)
        points += [32 + 29 * math.cos(a), 32 + 29 * math.sin(a)]
    draw.polygon(p(*points), outline=WHITE, width=5 * SUPER)
    for i, height in enumerate((12, 20, 28)):
        x = 19 + i * 10
        draw.rectangle(p(x, 44 - height, x + 6, 44), fill=WHITE)


# The views: a box with the plane that a view mode shows.
CUBE_FRONT = (12, 24, 42, 54)
CUBE_DEPTH = 10


def cube_edges(draw, p, width=3):
    left, top, right, bottom = CUBE_FRONT
    d = CUBE_DEPTH
    front = [left, top, right, top, right, bottom, left, bottom, left, top]
    back = [v + (d if i % 2 == 0 else -d) for i, v in enumerate(front)]
    draw.line(p(*front), fill=WHITE, width=width * SUPER, joint="curve")
    draw.line(p(*back), fill=WHITE, width=width * SUPER, joint="curve")
    for i in range(0, 8, 2):
        draw.line(p(front[i], front[i + 1], back[i], back[i + 1]), fill=WHITE, width=width * SUPER)


def view_plane(kind):
    def shape(draw, p):
        left, top, right, bottom = CUBE_FRONT
        d = CUBE_DEPTH
        cube_edges(draw, p)
        if kind == "transversal":
            y = (top + bottom) / 2 + 2
            plane = [left, y, right, y, right + d, y - d, left + d, y - d]
        elif kind == "coronal":
            h = d / 2
            plane = [left + h, top - h, right + h, top - h, right + h, bottom - h, left + h,
                     bottom - h]
        else:
            x = (left + right) / 2
            plane = [x, top, x + d, top - d, x + d, bottom - d, x, bottom]
        draw.polygon(p(*plane), fill=WHITE)
    return shape


def view_3d(draw, p):
    # The whole box, turning.
    cube_edges(draw, p)
    draw.arc(p(2, 2, 62, 62), start=200, end=250, fill=WHITE, width=3 * SUPER)
    arrow_head(draw, p, (52, 8), (1, 0.35), length=10, half=6)
    draw.arc(p(2, 2, 62, 62), start=250, end=300, fill=WHITE, width=3 * SUPER)


def volume_rendering(draw, p):
    # A solid box, its faces lit differently.
    left, top, right, bottom = CUBE_FRONT
    d = CUBE_DEPTH
    draw.polygon(p(left, top, left + d, top - d, right + d, top - d, right, top), fill=WHITE)
    draw.polygon(p(right, top, right + d, top - d, right + d, bottom - d, right, bottom),
                 fill=(255, 255, 255, 120))
    draw.rectangle(p(left, top, right, bottom), fill=(255, 255, 255, 200))


def view_open(draw, p):
    # Split: a frame divided into four views.
    draw.rectangle(p(6, 6, 58, 58), outline=WHITE, width=5 * SUPER)
    draw.rectangle(p(30, 6, 34, 58), fill=WHITE)
    draw.rectangle(p(6, 30, 58, 34), fill=WHITE)


def share(draw, p):
    draw.line(p(48, 12, 14, 32, 48, 52), fill=WHITE, width=4 * SUPER)
    for x, y in ((48, 12), (14, 32), (48, 52)):
        draw.ellipse(p(x - 9, y - 9, x + 9, y + 9), fill=WHITE)


def circle(draw, p):
    draw.ellipse(p(1, 1, 63, 63), fill=WHITE)


def progress(frame, frames=8):
    # A ring of dots whose brightest dot walks round, one step per frame.

    def shape(draw, p):
        for i in range(frames):
            age = (frame - i) % frames
            alpha = int(255 * max(0.2, 1 - age / frames))
            a = -math.pi / 2 + 2 * math.pi * i / frames
            x, y = 32 + 23 * math.cos(a), 32 + 23 * math.sin(a)
            r = 6.5 - age * 0.35
            draw.ellipse(p(x - r, y - r, x + r, y + r), fill=(255, 255, 255, alpha))
    return shape


def paper(width=256, height=256):
    """A white sheet with its shadow to the right and below, outside the sheet's own area."""
    sheet_w, sheet_h = round(width / 1.0533333), round(height / 1.04)
    shadow = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rectangle((8, 7, sheet_w + 5, sheet_h + 4), fill=(0, 0, 0, 150))
    shadow = shadow.filter(ImageFilter.GaussianBlur(4))
    ImageDraw.Draw(shadow).rectangle((0, 0, sheet_w - 1, sheet_h - 1), fill=WHITE)
    return shadow


def messaging_demo(draw, p):
    # A conversation sketched without words: bubbles from the other side and from this one.
    rows = ((8, 150, True), (56, 200, False), (104, 120, True), (152, 236, False))
    for top, length, incoming in rows:
        colour = GRAY if incoming else BLUE
        x0 = 12 if incoming else 308 - length
        bubble(draw, p, (x0, top, x0 + length, top + 36), incoming, fill=colour)
        draw.rounded_rectangle(p(x0 + 14, top + 11, x0 + length - 20, top + 15), radius=2 * SUPER,
                               fill=WHITE)
        draw.rounded_rectangle(p(x0 + 14, top + 21, x0 + length * 0.6, top + 25),
                               radius=2 * SUPER, fill=WHITE)


def sprites():
    result = {
        "border-dark.png": panel(DARK, rim=DEEP),
        "border-bright.png": panel(BRIGHT, rim=WHITE),
        "border-white-filled.png": panel(WHITE),
        "border-white-empty.png": outline_panel(),
        "border-bubble-left.png": chat_bubble("left"),
        "border-bubble-right.png": chat_bubble("right"),
        # A white rim around a faint bright fill: notices over images, tinted by their owner.
        "border-white-brightalpha.png": panel((191, 191, 191, 96), rim=WHITE),
        # Round: the corners meet, for buttons drawn as dark discs.
        "border-round-dark.png": panel(DARK, rim=DEEP, radius=16),
        "border-bright-dark-tab.png": panel(GRAY, rim=BRIGHT, open_side="bottom"),
        "border-bright-dark-tab-left.png": panel(GRAY, rim=BRIGHT, open_side="right"),
        "icon-arrow-left.png": icon(arrow_left),
        "icon-arrow-next.png": icon(arrow_next),
        "icon-clear.png": icon(clear),
        "icon-close.png": icon(cross),
        "icon-call-accept.png": icon(call_accept),
        "icon-call-cancel.png": icon(call_cancel),
        "icon-dot.png": icon(dot),
        "icon-drop-down.png": icon(drop_down),
        "icon-list.png": icon(list_lines),
        "icon-magnifyglass.png": icon(magnifier),
        "icon-marker-filled.png": icon(marker(True)),
        "icon-marker-notfilled.png": icon(marker(False)),
        "icon-scrollbar-horizontal.png": icon(scrollbar(True)),
        "icon-scrollbar-vertical.png": icon(scrollbar(False)),
        "icon-shutter.png": icon(shutter),
        "icon-star-empty.png": icon(star(False)),
        "icon-star-filled.png": icon(star(True)),
        "icon-downloadstart.png": icon(download_start),
        "icon-new-banner.png": icon(new_banner),
        "icon-broken-series.png": icon(broken_series),
        "icon-page.png": icon(page),
        "icon-postit-key-image.png": icon(postit_key_image),
        "icon-product-logo.png": icon(product_mark),
        "icon-product-slogan.png": icon(product_mark),
        # The sign-in screen's product button: a deep plate the logo sits on.
        "bg-product-slogan.png": panel(DEEP, rim=DARK, radius=16, size=64),
        # The view's tools, annotations and zoom modes.
        "icon-angle.png": icon(angle),
        "icon-annot-arrow.png": icon(annot_arrow),
        "icon-annotation.png": icon(annotation_rename),
        "icon-calibrate.png": icon(calibrate),
        "icon-cine.png": icon(cine),
        "icon-circle-outline.png": icon(circle_outline),
        "icon-length-ratio.png": icon(length_ratio),
        "icon-levelwindow.png": icon(levelwindow),
        "icon-levelwindow-presets.png": icon(levelwindow_presets),
        "icon-measure.png": icon(measure),
        "icon-measurement-handle.png": icon(measurement_handle),
        "icon-move.png": icon(move),
        "icon-note.png": icon(note),
        "icon-remote-angle.png": icon(remote_angle),
        "icon-text.png": icon(text_tool),
        "icon-thickslices.png": icon(thickslices),
        "icon-zoom-free.png": icon(zoom_free),
        "icon-zoom-1to1.png": icon(zoom_ratio("1:1")),
        "icon-zoom-1to2.png": icon(zoom_ratio("1:2")),
        "icon-zoom-1to4.png": icon(zoom_ratio("1:4")),
        "icon-zoom-real.png": icon(zoom_real),
        "icon-rotationdevicemotion.png": icon(rotation_device_motion),
        "icon-tiltdevicemotion.png": icon(tilt_device_motion),
        "icon-view-3d.png": icon(view_3d),
        "icon-view-coronal.png": icon(view_plane("coronal")),
        "icon-view-sagittal.png": icon(view_plane("sagittal")),
        "icon-view-transversal.png": icon(view_plane("transversal")),
        "icon-view-open.png": icon(view_open),
        "icon-volumerendering.png": icon(volume_rendering),
        "icon-chain-closed.png": icon(chain_closed),
        "icon-chain-open.png": icon(chain_open),
        "icon-maximize.png": icon(maximize),
        "icon-minimize.png": icon(minimize),
        "icon-menu.png": icon(menu),
        "icon-series-lastnew.png": icon(series(False)),
        "icon-series-nextnew.png": icon(series(True)),
        "icon-key-image-next.png": icon(key_image_next),
        "icon-postit-key-image-white.png": icon(postit_key_image_white),
        "icon-share.png": icon(share),
        "icon-eye.png": icon(eye),
        "icon-trashcan.png": icon(trashcan),
        "icon-plus.png": icon(plus),
        "icon-minus.png": icon(minus),
        # The sheet a structured report is written on; the shadow lies right of and below it.
        "icon-paper.png": paper(),
        # The shell's tools menu and its links.
        "icon-qenfingerprint.png": icon(fingerprint),
        "icon-homepage.png": icon(homepage),
        "icon-mail.png": icon(mail),
        "icon-facebook.png": icon(link_letter("f")),
        "icon-twitter.png": icon(link_letter("t")),
        "icon-youtube.png": icon(link_video),
        "icon-settings2.png": icon(settings),
        "icon-tip.png": icon(tip),
        "icon-changelog.png": icon(changelog),
        "icon-silcrow.png": icon(silcrow),
        "icon-globe.png": icon(globe),
        "icon-user.png": icon(user),
        "icon-logout.png": icon(logout),
        # About: the conformity mark, and the same mark struck out.
        "icon-ce.png": icon(ce_mark, 80, 64),
        "icon-no-ce.png": icon(no_ce_mark, 80, 64),
        # Sign-in.
        "icon-login.png": icon(login),
        "icon-clinic.png": icon(clinic),
        "icon-pass.png": icon(password),
        "icon-vendor-logo.png": icon(vendor_logo),
        # Messaging, the inbox and its tabs.
        "icon-arrow.png": icon(arrow_pointer),
        "icon-barcodefilter-tmp.png": icon(barcode),
        "icon-camera.png": icon(camera),
        "icon-chat.png": icon(chat),
        "icon-check.png": icon(check),
        "icon-circle.png": icon(circle),
        "icon-conversation.png": icon(conversation),
        "icon-downloadstop.png": icon(download_stop),
        "icon-group.png": icon(group),
        "icon-inbox.png": icon(inbox),
        "icon-magnifier.png": icon(magnifier),
        "icon-mic.png": icon(microphone),
        "icon-queryretrieve.png": icon(query_retrieve),
        # Recording: a dot and the word, as wide as its aspect says.
        "icon-rec.png": icon(rec, 160, 64),
        "icon-recycle.png": icon(recycle),
        "icon-send.png": icon(send),
        "icon-speaker.png": icon(speaker),
        # The picture row of the messaging demo; it holds no words, so both languages share it.
        "icon-messaging-demo.en.png": icon(messaging_demo, 320, 200),
        "icon-messaging-demo.de.png": icon(messaging_demo, 320, 200),
    }
    # The connecting animation's eight frames.
    for frame in range(8):
        result["icon-progress-anim-%d.png" % frame] = icon(progress(frame))
    return result


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(root, "Resources", "res-base"))
    args = parser.parse_args()
    for name, image in sprites().items():
        image.save(os.path.join(args.output, name), optimize=True)


if __name__ == "__main__":
    main()
