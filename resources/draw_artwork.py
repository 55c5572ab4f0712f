#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws the editor's four pictures at 1x and at 2x and writes them as PNGs beside this script.

Needs Debian's python3-cairo and the fonts in scripts/packages-artwork.txt
(scripts/setup packages-artwork.txt).

    resources/draw_artwork.py [--preview FILE]

chassis.png  610 x 130, opaque: the front panel with its printed knobs, buttons and texts.
knob.png     41 x 41 "Drejeknap", black is the colour key: the knob top.
pointer.png  10 x 10 "Index Pointer", RGB (69, 69, 69) is the colour key: the knob's dot.
led_lit.png  13 x 13, opaque: the lit LED, drawn over the printed one at (192, 28) and (288, 28).

Each has a twin at twice the size (chassis_2x.png, 1220 x 260, and so on), drawn from the same
shapes for screens with two device pixels to the panel's pixel; the editor scales those for any
other factor. Window coordinates below are the panel's (1x) pixels throughout.

The editor composes the knob top and pointer with a hard colour key, so those two pictures are
drawn pixel by pixel: every visible pixel is a colour that can never equal the key, and every
other pixel is exactly the key. The knob top's edge pixels are blended with the chassis that lies
under every knob (all six sit on the same rows of the panel), so its outline is smooth without a
fringe of near-black.

Run by hand after changing the artwork (Debian: python3-cairo, fonts-dejavu-core,
fonts-kaushanscript); the build embeds the committed PNGs.
"""

import argparse
import math
import os
import subprocess
import sys

import cairo

HERE = os.path.dirname(os.path.abspath(__file__))

WIDTH, HEIGHT = 610, 130
BACKGROUND = (204, 204, 204)
# The panel's fine horizontal lines: even window rows dark, odd rows light.
LINE_DARK = (62, 62, 101)
LINE_LIGHT = (79, 79, 114)
WHITE = (255, 255, 255)

# Panel face, in window coordinates (pixel edges).
PANEL_LEFT, PANEL_TOP, PANEL_RIGHT, PANEL_BOTTOM = 6, 16, 589, 119
PANEL_RADIUS = 7
# The slab's dark side is the face pushed this far right and down; its shadow reaches x 605, y 126.
BEVEL_DX, BEVEL_DY = 6, 4
SHADOW_RIGHT, SHADOW_BOTTOM = 605, 126

# Knob centres (the middle pixel of each 41 x 41 knob) for Delay, Rate, Depth, Feedback, Mix, Level.
KNOB_CENTRES = [(51, 72), (126, 72), (222, 72), (314, 72), (389, 72), (464, 72)]
KNOB_SIZE = 41
KNOB_BODY_RADIUS = 16.5  # the printed body under the knob top, 33 px across
TICK_INNER, TICK_OUTER = 22.5, 26.5
LEGEND_RADIUS = 28.0  # where a legend's box starts, measured along the tick's direction
START_ANGLE, RANGE_ANGLE = 210, 300  # pointer angles, clockwise from straight up

# Legends per knob: (tick index 0..10, text); negative numbers take a true minus sign.
LEGENDS = [
    list(enumerate(["0.1", ".16", ".25", ".40", ".63", "1.0", "1.6", "2.5", "4.0", "6.3", "10"])),
    [(0, "0.05"), (5, "0.7"), (10, "10")],
    [(0, "0"), (5, "50"), (10, "100")],
    [(0, "\u2212100"), (5, "0"), (10, "+100")],
    [(0, "DIR."), (5, "1:1"), (10, "EFF.")],
    [(0, "\u221224"), (5, "\u22129"), (10, "+6")],
]
CAPTIONS = ["TIME (ms)", "RATE (Hz)", "DEPTH (%)", "FEEDBACK (%)", "MIX", "LEVEL (dB)"]
CAPTION_BASELINE = 113

# Headings: text, rules from x0 to x1 at row HEADING_RULE_Y.
HEADINGS = [("DELAY", 8, 94), ("MODULATION", 102, 352), ("OUTPUT", 360, 496)]
HEADING_RULE_Y = 21

# Push-buttons (centre pixel), their captions, and the LED each one switches.
BUTTONS = [((175, 51), "SYNC."), ((271, 51), "SPREAD")]
BUTTON_RADIUS = 8.0
LED_CENTRES = [(198, 34), (294, 34)]
LED_SIZE = 13  # the lit picture's top-left is the LED centre minus 6
LED_RADIUS = 3.5

LOGO_LEFT, LOGO_TOP, LOGO_RIGHT, LOGO_BOTTOM = 502, 18, 587, 64
PRODUCT_BOX = (494, 98, 587, 119)

KNOB_KEY = (0, 0, 0)
POINTER_KEY = (69, 69, 69)

SANS = "DejaVu Sans"
SANS_CONDENSED = "DejaVu Sans Condensed"
SCRIPT = "Kaushan Script"


def rgb(c):
    return tuple(v / 255.0 for v in c)


def line_colour(y):
    """Panel line colour of window row y."""
    return LINE_DARK if y % 2 == 0 else LINE_LIGHT


def mix(a, b, t):
    """a blended towards b by t in [0, 1]."""
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def to_byte(c):
    return tuple(max(0, min(255, int(round(v)))) for v in c)


def direction(angle):
    """Unit vector for an angle in degrees clockwise from straight up, y pointing down."""
    a = math.radians(angle)
    return math.sin(a), -math.cos(a)


def smoothstep(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3 - 2 * t)


def font_options():
    fo = cairo.FontOptions()
    fo.set_antialias(cairo.ANTIALIAS_GRAY)
    fo.set_hint_style(cairo.HINT_STYLE_FULL)
    fo.set_hint_metrics(cairo.HINT_METRICS_ON)
    return fo


def check_fonts():
    """Fontconfig silently substitutes a missing family; refuse to draw with a stand-in."""
    for family in (SANS, SANS_CONDENSED, SCRIPT):
        found = subprocess.run(["fc-match", "-f", "%{family}", family], capture_output=True,
                               text=True, check=True).stdout
        if family not in found.split(","):
            sys.exit(f"font family {family!r} is not installed (fontconfig offers {found!r})")


def set_font(cr, family, size, bold=False, italic=False):
    cr.select_font_face(family, cairo.FONT_SLANT_ITALIC if italic else cairo.FONT_SLANT_NORMAL,
                        cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    cr.set_font_size(size)
    cr.set_font_options(font_options())


def text_box(cr, text):
    """Ink box of text drawn at the origin: (x_bearing, y_bearing, width, height)."""
    e = cr.text_extents(text)
    return e.x_bearing, e.y_bearing, e.width, e.height


def show_text_at(cr, text, left, baseline):
    """Draws text with its ink starting at whole pixel `left` and its baseline on a pixel row."""
    xb, _, _, _ = text_box(cr, text)
    cr.move_to(round(left - xb), round(baseline))
    cr.show_text(text)


def show_text_centred(cr, text, cx, cy):
    """Draws text with its ink box centred on (cx, cy), snapped to whole pixels."""
    xb, yb, w, h = text_box(cr, text)
    cr.move_to(round(cx - w / 2 - xb), round(cy - h / 2 - yb))
    cr.show_text(text)


def rounded_rect(cr, x0, y0, x1, y1, r):
    cr.new_sub_path()
    cr.arc(x1 - r, y0 + r, r, -math.pi / 2, 0)
    cr.arc(x1 - r, y1 - r, r, 0, math.pi / 2)
    cr.arc(x0 + r, y1 - r, r, math.pi / 2, math.pi)
    cr.arc(x0 + r, y0 + r, r, math.pi, 3 * math.pi / 2)
    cr.close_path()


def mask_surface(width, height, alpha_at, scale=1):
    """An A8 surface of `scale` device pixels per panel pixel whose alpha at a device pixel is
    alpha_at(px, py) in [0, 1], at the pixel's centre in panel coordinates."""
    s = cairo.ImageSurface(cairo.FORMAT_A8, width * scale, height * scale)
    stride = s.get_stride()
    data = s.get_data()
    for y in range(height * scale):
        row = y * stride
        for x in range(width * scale):
            a = alpha_at((x + 0.5) / scale, (y + 0.5) / scale)
            data[row + x] = max(0, min(255, int(round(a * 255))))
    s.mark_dirty()
    return s


def rounded_rect_distance(px, py, x0, y0, x1, y1, r):
    """Signed distance from (px, py) to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


# ----------------------------------------------------------------------------------------------
# Chassis


def draw_panel(cr, scale):
    cr.set_source_rgb(*rgb(BACKGROUND))
    cr.paint()

    # Soft shadow on the grey background, cast to the right and below the slab.
    sx0, sy0 = PANEL_LEFT + 10, PANEL_TOP + 8
    sx1, sy1 = PANEL_RIGHT + BEVEL_DX + 2, PANEL_BOTTOM + BEVEL_DY
    spread_x, spread_y = SHADOW_RIGHT - sx1, SHADOW_BOTTOM - sy1

    def shadow_alpha(px, py):
        dx = max(0.0, px - sx1, sx0 - px) / spread_x
        dy = max(0.0, py - sy1, sy0 - py) / spread_y
        return 0.55 * (1 - smoothstep(math.hypot(dx, dy)))

    cr.set_source_rgb(0.05, 0.05, 0.12)
    cr.save()
    cr.identity_matrix()  # the mask is drawn in device pixels already
    cr.mask_surface(mask_surface(WIDTH, HEIGHT, shadow_alpha, scale), 0, 0)
    cr.restore()

    # The slab's dark side: the face swept down and to the right.
    side = cairo.LinearGradient(0, PANEL_TOP, 0, PANEL_BOTTOM + BEVEL_DY)
    side.add_color_stop_rgb(0, *rgb((40, 40, 68)))
    side.add_color_stop_rgb(1, *rgb((22, 22, 40)))
    steps = 24
    for i in range(1, steps + 1):
        t = i / steps
        rounded_rect(cr, PANEL_LEFT + BEVEL_DX * t, PANEL_TOP + BEVEL_DY * t,
                     PANEL_RIGHT + BEVEL_DX * t, PANEL_BOTTOM + BEVEL_DY * t, PANEL_RADIUS)
    cr.set_source(side)
    cr.fill()

    # The face with its fine lines: a two-row pattern repeated from window row 0.
    lines = cairo.ImageSurface(cairo.FORMAT_RGB24, 1, 2)
    lc = cairo.Context(lines)
    for y in (0, 1):
        lc.set_source_rgb(*rgb(line_colour(y)))
        lc.rectangle(0, y, 1, 1)
        lc.fill()
    pattern = cairo.SurfacePattern(lines)
    pattern.set_extend(cairo.EXTEND_REPEAT)
    pattern.set_filter(cairo.FILTER_NEAREST)
    rounded_rect(cr, PANEL_LEFT, PANEL_TOP, PANEL_RIGHT, PANEL_BOTTOM, PANEL_RADIUS)
    cr.set_source(pattern)
    cr.fill()

    # A lit edge along the face's top and left, a darker one along its right and bottom.
    cr.save()
    rounded_rect(cr, PANEL_LEFT, PANEL_TOP, PANEL_RIGHT, PANEL_BOTTOM, PANEL_RADIUS)
    cr.clip()
    cr.set_line_width(1.0)
    lit = cairo.LinearGradient(PANEL_LEFT, PANEL_TOP, PANEL_LEFT + 40, PANEL_TOP + 60)
    lit.add_color_stop_rgba(0, 1, 1, 1, 0.45)
    lit.add_color_stop_rgba(1, 1, 1, 1, 0.22)
    rounded_rect(cr, PANEL_LEFT + 0.5, PANEL_TOP + 0.5, PANEL_RIGHT + 3, PANEL_BOTTOM + 3,
                 PANEL_RADIUS - 0.5)
    cr.set_source(lit)
    cr.stroke()
    rounded_rect(cr, PANEL_LEFT - 3, PANEL_TOP - 3, PANEL_RIGHT - 0.5, PANEL_BOTTOM - 0.5,
                 PANEL_RADIUS - 0.5)
    cr.set_source_rgba(0, 0, 0.05, 0.35)
    cr.stroke()
    cr.restore()


def draw_headings(cr):
    set_font(cr, SANS, 9, bold=True)
    for text, x0, x1 in HEADINGS:
        xb, yb, w, h = text_box(cr, text)
        left = round((x0 + x1 + 1) / 2 - w / 2)
        cap = text_box(cr, "H")
        baseline = HEADING_RULE_Y + 1 + round(-cap[1] / 2)
        cr.set_source_rgb(*rgb(WHITE))
        show_text_at(cr, text, left, baseline)
        gap = 5
        cr.rectangle(x0, HEADING_RULE_Y, left - gap - x0, 1)
        cr.rectangle(left + math.ceil(w) + gap, HEADING_RULE_Y, x1 + 1 - (left + math.ceil(w) + gap),
                     1)
        cr.fill()


def draw_knob_marks(cr, index):
    kx, ky = KNOB_CENTRES[index]
    cx, cy = kx + 0.5, ky + 0.5

    # Drop shadow: soft and a little larger than the knob top, so it peeks out at the lower right.
    shadow = cairo.RadialGradient(cx + 2.5, cy + 3, 14, cx + 2.5, cy + 3, 23)
    shadow.add_color_stop_rgba(0, 0, 0, 0.05, 0.7)
    shadow.add_color_stop_rgba(1, 0, 0, 0.05, 0)
    cr.arc(cx + 2.5, cy + 3, 23, 0, 2 * math.pi)
    cr.set_source(shadow)
    cr.fill()

    # The printed body with its outline.
    cr.arc(cx, cy, KNOB_BODY_RADIUS + 1, 0, 2 * math.pi)
    cr.set_source_rgb(*rgb((24, 24, 30)))
    cr.fill()
    cr.arc(cx, cy, KNOB_BODY_RADIUS, 0, 2 * math.pi)
    cr.set_source_rgb(*rgb((69, 69, 69)))
    cr.fill()

    # Ticks at the pointer angles of 0 %, 10 %, ... 100 %.
    cr.set_source_rgb(*rgb(WHITE))
    cr.set_line_width(1.35)
    cr.set_line_cap(cairo.LINE_CAP_BUTT)
    for k in range(11):
        dx, dy = direction(START_ANGLE + RANGE_ANGLE * k / 10)
        cr.move_to(cx + dx * TICK_INNER, cy + dy * TICK_INNER)
        cr.line_to(cx + dx * TICK_OUTER, cy + dy * TICK_OUTER)
        cr.stroke()

    set_font(cr, SANS_CONDENSED, 7, bold=True)
    digit_height = -text_box(cr, "0")[1]
    for k, text in LEGENDS[index]:
        dx, dy = direction(START_ANGLE + RANGE_ANGLE * k / 10)
        _, _, w, _ = text_box(cr, text)
        # The point of the box that faces the knob sits at LEGEND_RADIUS along the tick: the
        # box's centre lies beyond it by the half-size scaled onto the box's boundary, so legends
        # at mirrored ticks share a baseline whatever their widths.
        m = max(abs(dx), abs(dy))
        bx = cx + dx * LEGEND_RADIUS + dx / m * w / 2
        by = cy + dy * LEGEND_RADIUS + dy / m * digit_height / 2
        show_text_centred_digits(cr, text, bx, by, digit_height)

    set_font(cr, SANS_CONDENSED, 8, bold=True)
    _, _, w, _ = text_box(cr, CAPTIONS[index])
    show_text_at(cr, CAPTIONS[index], round(cx - w / 2), CAPTION_BASELINE)


def show_text_centred_digits(cr, text, cx, cy, digit_height):
    """Centres text horizontally on its ink and vertically on the digit height, so that legends
    with and without descenders or minus signs sit on a common baseline."""
    xb, _, w, _ = text_box(cr, text)
    cr.move_to(round(cx - w / 2 - xb), round(cy + digit_height / 2))
    cr.show_text(text)


def draw_buttons(cr):
    for (bx, by), caption in BUTTONS:
        cx, cy = bx + 0.5, by + 0.5
        shadow = cairo.RadialGradient(cx + 1.5, cy + 2, BUTTON_RADIUS - 2, cx + 1.5, cy + 2,
                                      BUTTON_RADIUS + 3)
        shadow.add_color_stop_rgba(0, 0, 0, 0.05, 0.7)
        shadow.add_color_stop_rgba(1, 0, 0, 0.05, 0)
        cr.arc(cx + 1.5, cy + 2, BUTTON_RADIUS + 3, 0, 2 * math.pi)
        cr.set_source(shadow)
        cr.fill()
        # Dark collar, a bevelled ring lit from the upper left, and a slightly dished cap.
        cr.arc(cx, cy, BUTTON_RADIUS, 0, 2 * math.pi)
        cr.set_source_rgb(*rgb((20, 20, 24)))
        cr.fill()
        ring = cairo.LinearGradient(cx - 6, cy - 6, cx + 6, cy + 6)
        ring.add_color_stop_rgb(0, *rgb((172, 172, 176)))
        ring.add_color_stop_rgb(1, *rgb((28, 28, 30)))
        cr.arc(cx, cy, BUTTON_RADIUS - 1, 0, 2 * math.pi)
        cr.set_source(ring)
        cr.fill()
        cap = cairo.LinearGradient(cx - 5, cy - 5, cx + 5, cy + 5)
        cap.add_color_stop_rgb(0, *rgb((50, 50, 52)))
        cap.add_color_stop_rgb(1, *rgb((96, 96, 100)))
        cr.arc(cx, cy, BUTTON_RADIUS - 3, 0, 2 * math.pi)
        cr.set_source(cap)
        cr.fill()

        set_font(cr, SANS_CONDENSED, 8, bold=True)
        xb, yb, w, h = text_box(cr, caption)
        left = round(cx - w / 2)
        led_left = LED_CENTRES[BUTTONS.index(((bx, by), caption))][0] - LED_SIZE // 2
        left = min(left, led_left - 3 - math.ceil(w))
        cr.set_source_rgb(*rgb(WHITE))
        show_text_at(cr, caption, left, 38)


def draw_unlit_leds(cr):
    for lx, ly in LED_CENTRES:
        cx, cy = lx + 0.5, ly + 0.5
        # A thin dark bezel with a faint lit lower edge, then the dark-red lens.
        cr.arc(cx, cy, LED_RADIUS + 1.2, 0, 2 * math.pi)
        bezel = cairo.LinearGradient(cx, cy - 5, cx, cy + 5)
        bezel.add_color_stop_rgb(0, *rgb((18, 14, 22)))
        bezel.add_color_stop_rgb(1, *rgb((110, 100, 130)))
        cr.set_source(bezel)
        cr.fill()
        lens = cairo.RadialGradient(cx - 1, cy - 1, 0.5, cx, cy, LED_RADIUS)
        lens.add_color_stop_rgb(0, *rgb((130, 18, 18)))
        lens.add_color_stop_rgb(1, *rgb((62, 4, 6)))
        cr.arc(cx, cy, LED_RADIUS, 0, 2 * math.pi)
        cr.set_source(lens)
        cr.fill()


def draw_logo(cr):
    x0, y0, x1, y1 = LOGO_LEFT, LOGO_TOP, LOGO_RIGHT, LOGO_BOTTOM
    # The plate stands slightly proud of the panel.
    rounded_rect(cr, x0 + 1, y0 + 1.5, x1 + 1.5, y1 + 2, 5)
    cr.set_source_rgba(0, 0, 0.05, 0.45)
    cr.fill()
    plate = cairo.LinearGradient(0, y0, 0, y1)
    plate.add_color_stop_rgb(0, *rgb((226, 226, 230)))
    plate.add_color_stop_rgb(1, *rgb((190, 190, 196)))
    rounded_rect(cr, x0, y0, x1, y1, 5)
    cr.set_source(plate)
    cr.fill()
    rounded_rect(cr, x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5, 4.5)
    cr.set_line_width(1)
    cr.set_source_rgb(*rgb((120, 120, 138)))
    cr.stroke()

    # Emblem: a dark disc crossed by two sweeping waves, its tail at the lower right making a Q.
    ink = rgb((44, 44, 86))
    red = rgb((214, 28, 34))
    ex, ey, er = (x0 + x1) / 2, y0 + 13, 9.5
    cr.set_source_rgb(*ink)
    cr.set_line_width(2.6)
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.move_to(ex + er * 0.5, ey + er * 0.5)
    cr.line_to(ex + er * 1.12, ey + er * 1.12)
    cr.stroke()
    cr.set_line_cap(cairo.LINE_CAP_BUTT)
    cr.arc(ex, ey, er, 0, 2 * math.pi)
    cr.fill()
    cr.save()
    cr.arc(ex, ey, er - 1.6, 0, 2 * math.pi)
    cr.clip()
    for phase, colour, width in ((math.pi * 0.7, rgb((150, 150, 196)), 1.2), (0.0, red, 1.7)):
        cr.set_source_rgb(*colour)
        cr.set_line_width(width)
        for i in range(61):
            t = i / 60
            x = ex - er + 2 * er * t
            # The period shortens across the disc, as a flanger's comb sweeps.
            y = ey + 3.4 * math.sin(phase + 2 * math.pi * (0.7 * t + 1.0 * t * t))
            if i == 0:
                cr.move_to(x, y)
            else:
                cr.line_to(x, y)
        cr.stroke()
    cr.restore()

    set_font(cr, SANS, 10, bold=True)
    cr.set_source_rgb(*ink)
    word = "Quellmar"
    _, _, w, _ = text_box(cr, word)
    show_text_at(cr, word, round((x0 + x1) / 2 - w / 2), y0 + 36)
    set_font(cr, SANS, 6.5, bold=True)
    word = "AUDIO"
    spacing = 2.0
    widths = [cr.text_extents(ch).x_advance for ch in word]
    total = sum(widths) + spacing * (len(word) - 1)
    x = round((x0 + x1) / 2 - total / 2)
    for ch, adv in zip(word, widths):
        cr.move_to(x, y0 + 43)
        cr.show_text(ch)
        x += adv + spacing


def draw_product_name(cr):
    x0, y0, x1, y1 = PRODUCT_BOX
    text = "Veltrim Flanger"
    size = 20.0
    set_font(cr, SCRIPT, size)
    while True:
        _, _, w, h = text_box(cr, text)
        if w <= x1 - x0 and h <= y1 - y0:
            break
        size -= 0.25
        set_font(cr, SCRIPT, size)
    xb, yb, w, h = text_box(cr, text)
    cr.set_source_rgb(*rgb(WHITE))
    cr.move_to(x1 - w - xb, y1 - (h + yb) - 1)
    cr.show_text(text)


def draw_chassis(scale=1):
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, WIDTH * scale, HEIGHT * scale)
    cr = cairo.Context(surface)
    cr.scale(scale, scale)
    draw_panel(cr, scale)
    draw_headings(cr)
    for i in range(len(KNOB_CENTRES)):
        draw_knob_marks(cr, i)
    draw_buttons(cr)
    draw_unlit_leds(cr)
    draw_logo(cr)
    draw_product_name(cr)
    surface.flush()
    return surface


# ----------------------------------------------------------------------------------------------
# Pixel pictures


def pixels_of(surface):
    """Returns a function (x, y) -> (r, g, b) reading an RGB24 surface."""
    data = surface.get_data()
    stride = surface.get_stride()

    def at(x, y):
        o = y * stride + x * 4
        return data[o + 2], data[o + 1], data[o]

    return at


def surface_from(width, height, colour_at):
    """An opaque RGB24 surface whose pixel (x, y) is colour_at(x, y), bytes."""
    s = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    data = s.get_data()
    stride = s.get_stride()
    for y in range(height):
        for x in range(width):
            r, g, b = colour_at(x, y)
            o = y * stride + x * 4
            data[o], data[o + 1], data[o + 2], data[o + 3] = b, g, r, 255
    s.mark_dirty()
    return s


def knob_shade(px, py):
    """Colour of the knob top at a point (pixel units from its centre)."""
    d = math.hypot(px, py)
    # Lighting from the upper left: l = 1 there, -1 at the lower right.
    l = 0.0 if d == 0 else (-px - py) / (d * math.sqrt(2))
    face = 66.0
    if d < 15.0:
        # A barely dished cap, darker towards the light: exactly 66 in the middle.
        return (face - 4.0 * l * (d / 15.0) ** 2,) * 3
    if d < 16.2:
        # The groove between cap and rim.
        return (face - 24 - 8 * l,) * 3
    # The rim: a bevel lit at the upper left (up to 142) and shaded at the lower right (to 17).
    t = (d - 16.2) / (20.5 - 16.2)
    bevel = 1.0 - abs(t - 0.45) / 0.55  # brightest across the middle of the bevel
    bevel = max(0.0, bevel) ** 0.7
    if l >= 0:
        v = face + 1.2 * (142 - face) * (l ** 1.4) * bevel
    else:
        v = face - 1.1 * (face - 17) * ((-l) ** 1.1) * (0.55 + 0.45 * bevel)
    # A dark outer edge so that the knob stands off the panel.
    if d > 19.6:
        v = v + (17 - v) * min(1.0, (d - 19.6) / 0.9) * 0.6
    return (max(17.0, min(142.0, v)),) * 3


def draw_knob(chassis_at, scale=1):
    """The knob top: every pixel whose area the disc covers is opaque, its partly covered edge
    pixels blended with the chassis beneath; the rest is exactly the key. `chassis_at` reads
    the chassis at the same scale."""
    size = KNOB_SIZE * scale
    centre = size / 2
    radius = size / 2
    kx, ky = KNOB_CENTRES[0]
    origin_x, origin_y = (kx - KNOB_SIZE // 2) * scale, (ky - KNOB_SIZE // 2) * scale
    n = 6  # samples per pixel along each axis

    def colour(x, y):
        acc = [0.0, 0.0, 0.0]
        covered = 0
        for sy in range(n):
            for sx in range(n):
                px = x + (sx + 0.5) / n - centre
                py = y + (sy + 0.5) / n - centre
                if math.hypot(px, py) <= radius:
                    c = knob_shade(px / scale, py / scale)
                    covered += 1
                    for i in range(3):
                        acc[i] += c[i]
        if covered == 0:
            return KNOB_KEY
        under = chassis_at(origin_x + x, origin_y + y)
        c = mix(under, [a / covered for a in acc], covered / (n * n))
        c = to_byte(c)
        assert c != KNOB_KEY
        return c

    return surface_from(size, size, colour)


def draw_pointer(scale=1):
    """A 5 x 5 dot at columns and rows 3..7 (panel pixels), lit at its upper left, on the key
    colour."""

    def colour(x, y):
        # The panel pixel this device pixel lies in, and where in it.
        cx, cy = x // scale, y // scale
        if not (3 <= cx <= 7 and 3 <= cy <= 7):
            return POINTER_KEY
        px, py = (x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5
        # Distance from the highlight just above and left of the middle pixel (5, 5); the
        # corners are darkened so that the dot reads round.
        d = math.hypot(px - 4.3, py - 4.3)
        corner = 1.0 if (cx in (3, 7) and cy in (3, 7)) else 0.0
        if scale > 1 and corner:
            # With pixels to spare, the corner is rounded off: its outermost device pixel goes
            # darker still.
            ox, oy = x % scale, y % scale
            outer = (ox == 0 if cx == 3 else ox == scale - 1) and \
                    (oy == 0 if cy == 3 else oy == scale - 1)
            corner += 1.0 if outer else 0.0
        v = 190 - 22 * max(0.0, d - 0.5) - 18 * corner
        return to_byte((max(110, min(190, v)),) * 3)

    return surface_from(10 * scale, 10 * scale, colour)


def draw_led_lit(origins, scale=1):
    """The lit LED over the panel lines that lie under it at each of its places."""
    parities = {oy % 2 for _, oy in origins}
    assert len(parities) == 1, "the lit LED must sit on rows of the same parity everywhere"
    oy = origins[0][1]
    centre = LED_SIZE // 2

    def sample(px, py, panel):
        d = math.hypot(px, py)
        if d <= LED_RADIUS + 0.5:
            # The lens: pure red in the middle, darker red towards its edge.
            return (255 - 80 * smoothstep((d - 0.8) / (LED_RADIUS - 0.3)), 0, 0)
        # The glow: a little dimmer than the lens rim, gone before the picture's edge.
        g = max(0.0, 1.0 - (d - LED_RADIUS - 0.5) / 1.6)
        return mix(panel, (200, 12, 16), 0.9 * g * g)

    n = 4  # samples per pixel along each axis

    def colour(x, y):
        panel = line_colour(oy + y // scale)
        acc = [0.0, 0.0, 0.0]
        for sy in range(n):
            for sx in range(n):
                c = sample((x + (sx + 0.5) / n) / scale - centre - 0.5,
                           (y + (sy + 0.5) / n) / scale - centre - 0.5, panel)
                for i in range(3):
                    acc[i] += c[i] / (n * n)
        return to_byte(acc)

    return surface_from(LED_SIZE * scale, LED_SIZE * scale, colour)


def compose_preview(chassis, knob, pointer, led, positions):
    """The panel as the editor composes it: knobs at the given positions (0..100, Feedback
    0..200), both LEDs lit. Colour keys are applied exactly as the editor does."""
    out = cairo.ImageSurface(cairo.FORMAT_RGB24, WIDTH, HEIGHT)
    cr = cairo.Context(out)
    cr.set_source_surface(chassis, 0, 0)
    cr.paint()
    out.flush()
    data = out.get_data()
    stride = out.get_stride()

    def blit(src, ox, oy, key):
        at = pixels_of(src)
        for y in range(src.get_height()):
            for x in range(src.get_width()):
                c = at(x, y)
                if c == key:
                    continue
                o = (oy + y) * stride + (ox + x) * 4
                data[o], data[o + 1], data[o + 2] = c[2], c[1], c[0]

    for i, (kx, ky) in enumerate(KNOB_CENTRES):
        left, top = kx - 20, ky - 20
        blit(knob, left, top, KNOB_KEY)
        maximum = 200 if i == 3 else 100
        p = positions[i]
        theta = (START_ANGLE + (p * 360 // maximum) * RANGE_ANGLE // 360) % 360
        rx = round(13 * math.cos(math.radians(theta - 90)))
        ry = round(13 * math.sin(math.radians(theta - 90)))
        blit(pointer, left + 20 + rx - 5, top + 20 + ry - 5, POINTER_KEY)
    for lx, ly in LED_CENTRES:
        blit(led, lx - 6, ly - 6, None)
    out.mark_dirty()
    return out


def check_keys(chassis_at, knob_at, pointer_at, led_at, scale=1):
    """The promises the editor's hard colour keys and the opaque LED rely on."""
    for y in range(10 * scale):
        for x in range(10 * scale):
            inside = 3 <= x // scale <= 7 and 3 <= y // scale <= 7
            assert (pointer_at(x, y) == POINTER_KEY) != inside, ("pointer", x, y)
    last = KNOB_SIZE * scale - 1
    for x, y in ((0, 0), (last, 0), (0, last), (last, last)):
        assert knob_at(x, y) == KNOB_KEY
    assert knob_at(KNOB_SIZE * scale // 2, KNOB_SIZE * scale // 2) == (66, 66, 66)
    size = LED_SIZE * scale
    for lx, ly in LED_CENTRES:
        ox, oy = (lx - LED_SIZE // 2) * scale, (ly - LED_SIZE // 2) * scale
        assert led_at(size // 2, size // 2) == (255, 0, 0)
        for x in range(size):
            for y in range(size):
                if x in (0, size - 1) or y in (0, size - 1):
                    # The picture's border lies on plain panel lines; its corners are exact.
                    under = chassis_at(ox + x, oy + y)
                    assert under == line_colour((oy + y) // scale), ("printed mark under the LED",
                                                                      x, y)
                    near_corner = min(x, size - 1 - x) + min(y, size - 1 - y) <= 2 * scale
                    limit = 0 if near_corner else 2
                    diff = max(abs(p - q) for p, q in zip(led_at(x, y), under))
                    assert diff <= limit, ("LED border", x, y, diff)


def draw_set(scale):
    """The four pictures at `scale` device pixels per panel pixel, checked."""
    chassis = draw_chassis(scale)
    chassis_at = pixels_of(chassis)
    # The knob top's edge is blended with what lies under the first knob; check that every knob
    # sits on the same chassis pixels where the edge falls.
    size, half = KNOB_SIZE * scale, KNOB_SIZE * scale / 2
    first_x, first_y = (KNOB_CENTRES[0][0] - 20) * scale, (KNOB_CENTRES[0][1] - 20) * scale
    for kx, ky in KNOB_CENTRES[1:]:
        for y in range(size):
            for x in range(size):
                d = math.hypot(x + 0.5 - half, y + 0.5 - half) / scale
                if 19.0 <= d <= 21.5:
                    a = chassis_at(first_x + x, first_y + y)
                    b = chassis_at((kx - 20) * scale + x, (ky - 20) * scale + y)
                    assert max(abs(p - q) for p, q in zip(a, b)) <= 2, (kx, x, y, a, b)
    knob = draw_knob(chassis_at, scale)
    pointer = draw_pointer(scale)
    led = draw_led_lit([(lx - 6, ly - 6) for lx, ly in LED_CENTRES], scale)
    check_keys(chassis_at, pixels_of(knob), pixels_of(pointer), pixels_of(led), scale)
    return chassis, knob, pointer, led


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", help="also write the composed panel (1x) to this PNG")
    args = parser.parse_args()
    check_fonts()

    for scale, suffix in ((1, ""), (2, "_2x")):
        pictures = draw_set(scale)
        for picture, name in zip(pictures, ("chassis", "knob", "pointer", "led_lit")):
            picture.write_to_png(os.path.join(HERE, f"{name}{suffix}.png"))
        if scale == 1 and args.preview:
            compose_preview(*pictures, [30, 0, 50, 150, 100, 75]).write_to_png(args.preview)


if __name__ == "__main__":
    main()
