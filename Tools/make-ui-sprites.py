#!/usr/bin/python3
"""Draws the interface's border and icon sprites into Resources/res-base.

Borders are nine-part panels: their outer quarters are the corners and caps that the rectangle
actor keeps at one texel per pixel while the middle stretches. Most are white so the actor's
colour tints them; the dark and bright panels carry the theme's grays. Icons are white shapes on
transparency, also tinted when drawn. Run on demand (Debian's python3-pil); the PNGs are committed.
"""
import argparse
import os

from PIL import Image, ImageDraw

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


def outline_panel(size=32, radius=10, width=2):
    image, draw = canvas(size, size)
    draw.rounded_rectangle(s(1, 1, size - 2, size - 2), radius=radius * SUPER, outline=WHITE,
                           width=width * SUPER)
    return finish(image, size, size)


def icon(draw_shape, size=64):
    image, draw = canvas(size, size)
    draw_shape(draw, lambda *v: s(*v))
    return finish(image, size, size)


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
    import math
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


def sprites():
    return {
        "border-dark.png": panel(DARK, rim=DEEP),
        "border-bright.png": panel(BRIGHT, rim=WHITE),
        "border-white-filled.png": panel(WHITE),
        "border-white-empty.png": outline_panel(),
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
    }


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=os.path.join(root, "Resources", "res-base"))
    args = parser.parse_args()
    for name, image in sprites().items():
        image.save(os.path.join(args.output, name), optimize=True)


if __name__ == "__main__":
    main()
