#!/usr/bin/python3
"""Draws the launcher's artwork: the window skin, its picture buttons and the
application icon.

Run from anywhere with Debian's interpreter (it needs Pillow, python3-pil):

    /usr/bin/python3 tools/make_pictures.py

It rewrites resources/pictures/*.gif, *.jpg, resources/icon/lumdera.{ico,png}
and the larger icons resources/icon/lumdera-{128,256}.png in this checkout
("make_pictures.py icon" rewrites the icons alone). Those outputs are committed; the build embeds them as bytes
and never runs this script, so rerun it only when the artwork should change and
commit the results together with the script. Output is byte-for-byte
reproducible on the same Pillow and fonts (fonts-noto-cjk, fonts-urw-base35).
"""

import io
import math
import os
import random
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

import launcher_layout

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PICTURES = os.path.join(ROOT, "resources", "pictures")
ICON = os.path.join(ROOT, "resources", "icon")

SERIF_CJK = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc"
LATIN_DISPLAY = "/usr/share/fonts/opentype/urw-base35/P052-Bold.otf"

W, H = 1100, 756
S = 3  # the skin is drawn at 3x and box-filtered down

# Places fixed by the window layout (left, top, width, height), as the launcher's description
# has them.
CLOSE_RECT = launcher_layout.button(launcher_layout.CLOSE)
MINIMIZE_RECT = launcher_layout.button(launcher_layout.MINIMIZE)
LINK_RECTS = [launcher_layout.button(name) for name in launcher_layout.LINKS]
PANEL = (48, 140, 1048, 710)  # black browser area, right/bottom exclusive

WHITE = (255, 255, 255)
NEAR_WHITE = (254, 254, 254)

# Colour ramps indexed by tone 0..255.
GOLD = [(0, (34, 17, 5)), (60, (96, 54, 16)), (120, (168, 108, 34)),
        (170, (216, 158, 56)), (210, (240, 196, 94)), (240, (250, 220, 138)),
        (255, (255, 236, 178))]
BRONZE = [(0, (10, 6, 3)), (70, (36, 21, 10)), (140, (72, 44, 20)),
          (200, (112, 72, 32)), (255, (168, 118, 56))]
LACQUER = [(0, (14, 2, 2)), (80, (48, 6, 6)), (150, (92, 16, 12)),
           (210, (138, 34, 20)), (255, (190, 70, 34))]
JADE = [(0, (4, 20, 16)), (110, (16, 74, 58)), (190, (60, 150, 112)),
        (255, (200, 250, 220))]
RUBY = [(0, (24, 0, 0)), (110, (110, 8, 8)), (190, (200, 40, 26)),
        (255, (255, 190, 150))]


# ---------------------------------------------------------------- helpers

def ramp_luts(stops):
    luts = ([], [], [])
    for v in range(256):
        for (a, ca), (b, cb) in zip(stops, stops[1:]):
            if a <= v <= b:
                t = (v - a) / (b - a)
                for ch in range(3):
                    luts[ch].append(int(round(ca[ch] + (cb[ch] - ca[ch]) * t)))
                break
    return luts


def colourise(tone, stops):
    r, g, b = ramp_luts(stops)
    return Image.merge("RGB", (tone.point(r), tone.point(g), tone.point(b)))


def value_noise(size, cell, seed):
    """Smooth noise from a seeded lattice, so the output never varies."""
    w, h = size
    rng = random.Random(seed)
    gw, gh = w // cell + 3, h // cell + 3
    lattice = Image.frombytes("L", (gw, gh),
                              bytes(rng.getrandbits(8) for _ in range(gw * gh)))
    return lattice.resize((gw * cell, gh * cell), Image.BICUBIC).crop(
        (cell, cell, cell + w, cell + h))


def fractal_noise(size, cell, seed, octaves=3):
    out = value_noise(size, cell, seed)
    weight = 0.5
    for i in range(1, octaves):
        cell = max(2, cell // 2)
        out = Image.blend(out, value_noise(size, cell, seed + 17 * i), weight)
        weight *= 0.6
    return out


def streaks(size, length, seed):
    """Brushed-metal grain: noise stretched along x."""
    w, h = size
    rng = random.Random(seed)
    gw = w // length + 3
    small = Image.frombytes("L", (gw, h),
                            bytes(rng.getrandbits(8) for _ in range(gw * h)))
    return small.resize((gw * length, h), Image.BICUBIC).crop((length, 0, length + w, h))


def contrast(tone, low, high):
    """Remaps 0..255 onto low..high (a gentle way to weaken a texture)."""
    return tone.point(lambda v: int(low + (high - low) * v / 255))


def vertical_gradient(size, top, bottom):
    w, h = size
    column = Image.frombytes("L", (1, h), bytes(
        int(round(top + (bottom - top) * y / max(1, h - 1))) for y in range(h)))
    return column.resize((w, h))


def shifted(im, dx, dy):
    """Moves content by (dx, dy), filling with 0 rather than wrapping round."""
    out = Image.new(im.mode, im.size, 0)
    out.paste(im, (dx, dy))
    return out


def lit(tone, mask, blur, gain, spread=None):
    """Raises tone where the blurred mask faces the upper-left light."""
    height = mask.filter(ImageFilter.GaussianBlur(blur))
    d = spread if spread is not None else max(1, int(blur * 0.7))
    ahead = shifted(height, -d, -d)
    behind = shifted(height, d, d)
    slope = ImageChops.subtract(ahead, behind, scale=1.0 / gain, offset=128)
    return ImageChops.add(tone, slope, scale=1.0, offset=-128)


def erode(mask, r):
    if r <= 0:
        return mask
    return mask.filter(ImageFilter.BoxBlur(r)).point(lambda v: 255 if v >= 254 else 0)


def dilate(mask, r):
    if r <= 0:
        return mask
    return mask.filter(ImageFilter.BoxBlur(r)).point(lambda v: 255 if v >= 1 else 0)


def soften(mask, r):
    """Rounds corners of a binary mask (erosion/dilation by a disc, roughly)."""
    return mask.filter(ImageFilter.GaussianBlur(r)).point(lambda v: 255 if v >= 128 else 0)


def cubic(p0, p1, p2, p3, n=28):
    pts = []
    for i in range(n + 1):
        t = i / n
        u = 1 - t
        pts.append((u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                    u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]))
    return pts


def mirrored(pts, width=W):
    return [(width - x, y) for x, y in pts]


class Canvas:
    """A drawing surface addressed in final pixels while drawn at scale."""

    def __init__(self, size, scale):
        self.scale = scale
        self.size = (int(round(size[0] * scale)), int(round(size[1] * scale)))

    def mask(self):
        return Image.new("L", self.size, 0)

    def pts(self, pts):
        return [(x * self.scale, y * self.scale) for x, y in pts]

    def box(self, box):
        x0, y0, x1, y1 = box
        s = self.scale
        return (x0 * s, y0 * s, x1 * s - 1, y1 * s - 1)

    def polygon(self, m, pts, fill=255):
        ImageDraw.Draw(m).polygon(self.pts(pts), fill=fill)

    def rect(self, m, box, fill=255, radius=0):
        d = ImageDraw.Draw(m)
        if radius:
            d.rounded_rectangle(self.box(box), radius * self.scale, fill=fill)
        else:
            d.rectangle(self.box(box), fill=fill)

    def ellipse(self, m, box, fill=255):
        ImageDraw.Draw(m).ellipse(self.box(box), fill=fill)

    def line(self, m, pts, width, fill=255):
        ImageDraw.Draw(m).line(self.pts(pts), fill=fill, width=max(1, int(round(width * self.scale))),
                               joint="curve")

    def text(self, m, xy, text, font_path, size, fill=255, anchor="mm", spacing=0):
        font = ImageFont.truetype(font_path, int(round(size * self.scale)))
        d = ImageDraw.Draw(m)
        if not spacing:
            d.text(self.pts([xy])[0], text, font=font, fill=fill, anchor=anchor)
            return
        widths = [d.textlength(ch, font=font) for ch in text]
        total = sum(widths) + spacing * self.scale * (len(text) - 1)
        x = xy[0] * self.scale - total / 2
        for ch, w in zip(text, widths):
            d.text((x + w / 2, xy[1] * self.scale), ch, font=font, fill=fill, anchor="mm")
            x += w + spacing * self.scale


def union(*masks):
    out = masks[0]
    for m in masks[1:]:
        out = ImageChops.lighter(out, m)
    return out


def minus(a, b):
    return ImageChops.subtract(a, b)


def intersect(a, b):
    return ImageChops.darker(a, b)


def paint(base, layer, mask):
    base.paste(layer, (0, 0), mask)


def solid(size, colour):
    return Image.new("RGB", size, colour)


# ---------------------------------------------------------------- skin

def spire_parts(cv, cx):
    """A lotus-bud finial standing on the top rim: (plinth, petals, bud)."""
    plinth, petals, bud = cv.mask(), cv.mask(), cv.mask()
    cv.polygon(plinth, [(cx - 23, 40), (cx - 14, 31.5), (cx + 14, 31.5), (cx + 23, 40)])
    for side in (-1, 1):
        leaf = cubic((cx + side * 2, 33), (cx + side * 15, 33), (cx + side * 21, 25), (cx + side * 20, 13)) + \
            cubic((cx + side * 20, 13), (cx + side * 15, 18), (cx + side * 9, 21), (cx + side * 4, 27))
        cv.polygon(petals, leaf)
    cv.polygon(bud, cubic((cx - 9, 33), (cx - 14, 21), (cx - 5, 14), (cx, 5)) +
               cubic((cx, 5), (cx + 5, 14), (cx + 14, 21), (cx + 9, 33)))
    return plinth, petals, bud


def spire(cv, m, cx):
    for part in spire_parts(cv, cx):
        m.paste(255, (0, 0), part)


def eave_outline(flip):
    upper = cubic((176, 37), (104, 34), (40, 23), (8, 4))
    under = cubic((8, 4), (13, 21), (21, 31), (44, 36.5))
    pts = upper + under + [(44, 40), (176, 40)]
    groove = cubic((150, 37.6), (98, 35.5), (44, 28), (15, 11))
    if flip:
        return mirrored(pts), mirrored(groove)
    return pts, groove


def eave(cv, m, flip):
    """An upturned roof corner sweeping up from the top rim, curled at the tip."""
    pts, _ = eave_outline(flip)
    cv.polygon(m, pts)
    x = W - 11 if flip else 11
    cv.ellipse(m, (x - 4.5, 4, x + 4.5, 13))


def roof(cv, m):
    """The little gate roof crowning the logo plaque."""
    half = cubic((550, 20), (510, 20), (470, 21), (446, 21)) + \
        cubic((446, 21), (430, 20), (414, 14), (402, 5)) + \
        cubic((402, 5), (404, 16), (412, 27), (424, 32)) + [(434, 40), (550, 40)]
    cv.polygon(m, half)
    cv.polygon(m, mirrored(half))
    # ridge ornaments and the flaming pearl
    cv.ellipse(m, (540, 5, 560, 25))
    flame = cubic((543, 9), (544, 6), (548, 5.5), (550, 3.6)) + cubic((550, 3.6), (552, 5.5), (556, 6), (557, 9))
    cv.polygon(m, flame + [(550, 14)])
    for side in (-1, 1):
        cv.polygon(m, [(550 + side * 24, 21), (550 + side * 11, 15), (550 + side * 11, 21)])


def silhouette(cv):
    m = cv.mask()
    cv.rect(m, (12, 36, 1088, 737), radius=10)
    eave(cv, m, False)
    eave(cv, m, True)
    for cx in (188, 350, 750, 912):
        spire(cv, m, cx)
    roof(cv, m)
    for x in (12, 1088):
        cv.ellipse(m, (x - 6, 380, x + 6, 460))
        cv.ellipse(m, (x - 4, 240, x + 4, 280))
        cv.ellipse(m, (x - 4, 560, x + 4, 600))
    # a hanging bottom ornament
    cv.polygon(m, cubic((478, 736), (500, 737), (512, 741), (530, 741)) +
               mirrored(cubic((478, 736), (500, 737), (512, 741), (530, 741)))[::-1])
    return m


def fret_band(cv, m, x0, y0, x1, y1, cell, width, vertical=False):
    """A repeating key (meander) border inside the given box."""
    if vertical:
        n = int((y1 - y0) // cell)
        off = y0 + ((y1 - y0) - n * cell) / 2
        cx = (x0 + x1) / 2
        for i in range(n):
            y = off + i * cell
            u = cell
            pts = [(cx - u * 0.4, y), (cx + u * 0.4, y), (cx + u * 0.4, y + u * 0.75),
                   (cx - u * 0.15, y + u * 0.75), (cx - u * 0.15, y + u * 0.3), (cx + u * 0.15, y + u * 0.3)]
            cv.line(m, pts, width)
            cv.line(m, [(cx - u * 0.4, y), (cx - u * 0.4, y + u)], width)
    else:
        n = int((x1 - x0) // cell)
        off = x0 + ((x1 - x0) - n * cell) / 2
        cy = (y0 + y1) / 2
        for i in range(n):
            x = off + i * cell
            u = cell
            pts = [(x, cy + u * 0.4), (x, cy - u * 0.4), (x + u * 0.75, cy - u * 0.4),
                   (x + u * 0.75, cy + u * 0.15), (x + u * 0.3, cy + u * 0.15), (x + u * 0.3, cy - u * 0.15)]
            cv.line(m, pts, width)
            cv.line(m, [(x, cy + u * 0.4), (x + u, cy + u * 0.4)], width)


def spiral(cx, cy, r, turns, start, direction, n=60):
    pts = []
    for i in range(n + 1):
        t = i / n
        a = start + direction * t * turns * 2 * math.pi
        rr = r * (1 - 0.8 * t)
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return pts


def cloud(cv, m, cx, cy, r, width, flip=False):
    """An auspicious-cloud scroll: three curls on a trailing tail."""
    d = -1 if flip else 1
    cv.line(m, spiral(cx, cy, r, 1.1, math.pi / 2, d), width)
    cv.line(m, spiral(cx - d * r * 1.55, cy + r * 0.35, r * 0.62, 1.0, math.pi / 2, -d), width)
    cv.line(m, spiral(cx + d * r * 1.45, cy + r * 0.45, r * 0.55, 1.0, math.pi / 2, d), width)
    tail = cubic((cx - d * r * 1.6, cy + r), (cx, cy + r * 1.15), (cx + d * r * 2.2, cy + r * 1.15),
                 (cx + d * r * 3.6, cy + r * 0.7))
    cv.line(m, tail, width)


def mountains(cv, m, y_base, seed, x0, x1, height):
    rng = random.Random(seed)
    pts = [(x0, y_base)]
    x = x0
    while x < x1:
        step = rng.uniform(14, 34)
        peak = rng.uniform(0.35, 1.0) * height
        pts.append((x + step * 0.5, y_base - peak))
        x += step
        pts.append((x, y_base - peak * rng.uniform(0.2, 0.55)))
    pts.append((x1, y_base))
    cv.polygon(m, pts)


def metal(cv, mask, stops, blur, gain, base=150, grain=None, tone=None):
    if tone is None:
        tone = Image.new("L", cv.size, base)
    if grain is not None:
        tone = ImageChops.add(tone, grain, offset=-128)
    return colourise(lit(tone, mask, blur * cv.scale, gain), stops)


def boss(art, cv, cx, cy, r, stops, ring=None):
    """A domed stud or cabochon lit from the upper left."""
    m = cv.mask()
    cv.ellipse(m, (cx - r, cy - r, cx + r, cy + r))
    dome = ImageChops.invert(Image.radial_gradient("L"))
    span = int(round(2.6 * r * cv.scale))
    dome = dome.resize((span, span), Image.BICUBIC)
    tone = Image.new("L", cv.size, 40)
    tone.paste(dome, (int(round((cx - 0.35 * r) * cv.scale)) - span // 2,
                      int(round((cy - 0.35 * r) * cv.scale)) - span // 2))
    if ring is not None:
        outer = cv.mask()
        rr = r + ring
        cv.ellipse(outer, (cx - rr, cy - rr, cx + rr, cy + rr))
        paint(art, metal(cv, outer, GOLD, 0.8, 2.6, base=150), outer)
    paint(art, colourise(contrast(tone, 30, 250), stops), m)


def corner_plate(art, cv, cx, cy, tone):
    m = cv.mask()
    cv.polygon(m, [(cx, cy - 14), (cx + 14, cy), (cx, cy + 14), (cx - 14, cy)])
    paint(art, metal(cv, m, GOLD, 1.6, 2.4, tone=tone), m)
    groove = minus(erode(m, 3 * cv.scale), erode(m, 4 * cv.scale))
    paint(art, solid(cv.size, (92, 52, 14)), groove)
    boss(art, cv, cx, cy, 5, RUBY)


def draw_skin():
    cv = Canvas((W, H), S)
    size = cv.size
    shape = silhouette(cv)

    brushed = contrast(streaks(size, 60 * S, 7), 112, 144)
    mottled = contrast(fractal_noise(size, 40 * S, 11), 96, 160)

    # Body: dark bronze with a mottled patina, lighter toward the top.
    tone = ImageChops.add(vertical_gradient(size, 150, 96), mottled, offset=-128)
    art = metal(cv, shape, BRONZE, 1.5, 1.2, tone=tone)

    # Golden outer rim following the whole outline.
    rim = minus(shape, erode(shape, 6 * S))
    gold_tone = ImageChops.add(vertical_gradient(size, 166, 126), brushed, offset=-128)
    gold = metal(cv, shape, GOLD, 3.5, 1.4, tone=gold_tone)
    paint(art, gold, rim)

    # Everything above the top rim is cast gold.
    crown = cv.mask()
    cv.rect(crown, (0, 0, W, 38))
    crown = intersect(crown, shape)
    crown_tone = ImageChops.add(vertical_gradient(size, 190, 140), brushed, offset=-128)
    paint(art, metal(cv, dilate(crown, S), GOLD, 2.0, 1.7, tone=crown_tone), crown)

    # Finials: petals behind the bud, each piece edged so they read apart.
    for cx in (188, 350, 750, 912):
        plinth, petals, bud = spire_parts(cv, cx)
        for piece, top in ((petals, 200), (plinth, 186), (bud, 214)):
            paint(art, solid(size, (74, 38, 10)), intersect(dilate(piece, S), shape))
            paint(art, metal(cv, piece, GOLD, 1.4, 1.8,
                             tone=ImageChops.add(vertical_gradient(size, top, 110), brushed, offset=-128)), piece)

    # Engraved grooves inside the crown ornaments.
    grooves = cv.mask()
    for flip in (False, True):
        cv.line(grooves, eave_outline(flip)[1], 1.3)
        x = W - 11 if flip else 11
        cv.line(grooves, spiral(x, 8.5, 3.2, 0.9, math.pi, 1 if flip else -1), 1.0)
    for x in range(446, 656, 7):  # roof tiles
        cv.line(grooves, [(x, 23), (x, 30)], 1.0)
    cv.line(grooves, [(444, 22.5), (656, 22.5)], 1.0)
    paint(art, solid(size, (84, 46, 12)), grooves)
    for cx in (188, 350, 750, 912):
        boss(art, cv, cx, 21.5, 4.5, RUBY)
    boss(art, cv, 550, 15, 7, RUBY)

    # Header: red lacquer band with cloud scrolls and misty peaks.
    header = cv.mask()
    cv.rect(header, (20, 44, 1080, 136), radius=4)
    lac_tone = ImageChops.add(vertical_gradient(size, 96, 150), contrast(fractal_noise(size, 24 * S, 5), 112, 144),
                              offset=-128)
    lacquer = colourise(lac_tone, LACQUER)
    fog = Image.new("L", size, 0)
    fog.paste(vertical_gradient((size[0], 60 * S), 0, 255), (0, 78 * S))
    for seed, height, base_tone, alpha in ((3, 46, 196, 120), (9, 28, 70, 200)):
        peaks = cv.mask()
        mountains(cv, peaks, 137, seed, 20, 1080, height)
        peaks = peaks.filter(ImageFilter.GaussianBlur(1.5 * S))
        fade = ImageChops.multiply(peaks, fog.point(lambda v, a=alpha: min(255, v * a // 200)))
        paint(lacquer, colourise(Image.new("L", size, base_tone), LACQUER), intersect(fade, header))
    clouds = cv.mask()
    for cx, cy, r, flip in ((150, 64, 11, False), (330, 60, 9, True),
                            (770, 60, 9, False), (930, 66, 11, True)):
        cloud(cv, clouds, cx, cy, r, 2.4, flip)
    cloud_col = metal(cv, clouds, GOLD, 0.8, 2.0, base=150)
    paint(lacquer, cloud_col, clouds.point(lambda v: v * 150 // 255))
    paint(art, lacquer, header)
    header_rim = minus(dilate(header, 3 * S), header)
    paint(art, metal(cv, dilate(header, 3 * S), GOLD, 1.5, 2.2, tone=gold_tone), header_rim)

    # Surround of the browser panel: gold moulding and fret borders.
    x0, y0, x1, y1 = PANEL
    surround = cv.mask()
    cv.rect(surround, (x0 - 6, y0 - 5, x1 + 6, y1 + 6))
    moulding = minus(surround, erode(surround, 5 * S))
    paint(art, metal(cv, surround, GOLD, 2.2, 2.4, tone=gold_tone), moulding)

    frets = cv.mask()
    fret_band(cv, frets, 20, 160, 40, 690, 16, 1.5, vertical=True)
    fret_band(cv, frets, 1056, 160, 1080, 690, 16, 1.5, vertical=True)
    fret_band(cv, frets, 50, 716, 490, 734, 16, 1.5)
    fret_band(cv, frets, 610, 716, 1050, 734, 16, 1.5)
    paint(art, metal(cv, frets, GOLD, 0.7, 2.0, base=126, grain=brushed), frets)

    for x, y in ((30, 142), (1068, 142), (30, 706), (1068, 706)):
        corner_plate(art, cv, x, y, gold_tone)
    for x in (30, 1068):
        boss(art, cv, x, 424, 6, GOLD, ring=1.5)
    for x in (7, 1093):
        boss(art, cv, x, 420, 3.5, JADE)

    # Bottom cartouche with a jade pendant.
    cart = cv.mask()
    cv.polygon(cart, [(500, 714), (600, 714), (614, 725), (600, 736), (500, 736), (486, 725)])
    paint(art, metal(cv, cart, GOLD, 1.8, 2.4, tone=gold_tone), cart)
    cart_in = erode(cart, 3 * S)
    paint(art, colourise(Image.new("L", size, 70), LACQUER), cart_in)
    cart_mark = cv.mask()
    for side in (-1, 1):
        cloud(cv, cart_mark, 550 + side * 28, 722, 3.5, 1.2, side > 0)
    paint(art, metal(cv, cart_mark, GOLD, 0.5, 2.0, base=150), cart_mark)
    boss(art, cv, 550, 732, 6.5, JADE, ring=1.5)

    # Recessed plates under the link buttons.
    for (x, y, w, h) in LINK_RECTS:
        recess = cv.mask()
        cv.rect(recess, (x - 3, y - 3, x + w + 3, y + h + 3), radius=3)
        paint(art, metal(cv, recess, GOLD, 1.2, 2.4, tone=gold_tone), recess)
        hole = cv.mask()
        cv.rect(hole, (x, y, x + w, y + h))
        paint(art, solid(size, (40, 10, 6)), hole)

    # Title bar recess for minimize/close.
    tb = cv.mask()
    cv.rect(tb, (983, 43, 1051, 75), radius=4)
    paint(art, metal(cv, tb, GOLD, 1.2, 2.4, tone=gold_tone), tb)
    hole = cv.mask()
    cv.rect(hole, (986, 45, 1048, 73), radius=3)
    paint(art, solid(size, (44, 12, 6)), hole)

    # Emblem in the left of the title bar.
    emblem = draw_emblem(256).resize((44 * S, 44 * S), Image.LANCZOS)
    art.paste(emblem.convert("RGB"), (40 * S, 46 * S), emblem)

    art = draw_logo(cv, art, gold_tone)

    # Down to final size with a hard outline.
    small = art.reduce(S)
    outline_mask = shape.reduce(S).point(lambda v: 255 if v >= 128 else 0)
    edge = minus(outline_mask, erode(outline_mask, 1))
    small.paste((30, 14, 4), (0, 0), edge)
    small.paste((0, 0, 0), (x0, y0, x1, y1))
    return small, outline_mask


def draw_logo(cv, art, gold_tone):
    size = cv.size
    plaque = cv.mask()
    pts = [(440, 30), (660, 30), (668, 38), (668, 128), (656, 137), (444, 137), (432, 128), (432, 38)]
    cv.polygon(plaque, pts)
    paint(art, metal(cv, plaque, GOLD, 2.0, 2.8, tone=gold_tone), plaque)
    inner = erode(plaque, 4 * S)
    field_tone = ImageChops.add(vertical_gradient(size, 60, 120), contrast(fractal_noise(size, 12 * S, 21), 108, 148),
                                offset=-128)
    paint(art, colourise(field_tone, LACQUER), inner)
    line = cv.mask()
    cv.polygon(line, [(442, 40), (658, 40), (658, 127), (442, 127)])
    line = minus(line, erode(line, int(S * 1.2)))
    paint(art, solid(size, (170, 118, 46)), line)

    word = cv.mask()
    cv.text(word, (550, 70), "Lumdera", LATIN_DISPLAY, 50)
    sub = cv.mask()
    cv.text(sub, (550, 111), "路德拉", SERIF_CJK, 20, spacing=12)
    letters = union(word, sub)
    halo = dilate(letters, int(2.2 * S)).filter(ImageFilter.GaussianBlur(1.2 * S))
    paint(art, solid(size, (20, 6, 2)), halo)
    glow = dilate(letters, 5 * S).filter(ImageFilter.GaussianBlur(5 * S)).point(lambda v: v * 90 // 255)
    paint(art, solid(size, (255, 170, 60)), ImageChops.subtract(glow, halo))
    word_tone = vertical_gradient(size, 250, 110)
    paint(art, metal(cv, letters, GOLD, 1.0, 2.4, tone=word_tone), letters)
    deco = cv.mask()
    for side in (-1, 1):
        cv.line(deco, [(550 + side * 44, 111), (550 + side * 96, 111)], 1.2)
        cv.ellipse(deco, (550 + side * 100 - 2.5, 108.5, 550 + side * 100 + 2.5, 113.5))
    paint(art, metal(cv, deco, GOLD, 0.6, 2.0, base=180), deco)
    return art


def draw_emblem(px):
    """The crest, at px square (used for the icon and on the skin)."""
    s = px / 64.0
    img = Image.new("RGBA", (px, px), (0, 0, 0, 0))
    cv = Canvas((64, 64), s)
    shield = cv.mask()
    outline = cubic((32, 3), (42, 8), (50, 8), (58, 8)) + cubic((58, 8), (58, 34), (52, 50), (32, 61)) + \
        cubic((32, 61), (12, 50), (6, 34), (6, 8)) + cubic((6, 8), (14, 8), (22, 8), (32, 3))
    cv.polygon(shield, outline)
    # A dark edge keeps the crest readable on light desktops.
    img.paste((36, 14, 4, 255), (0, 0), soften(dilate(shield, int(round(1.6 * s))), s))
    rim = metal(cv, shield, GOLD, 2.0, 3.0, tone=vertical_gradient(cv.size, 215, 130))
    img.paste(rim, (0, 0), shield)
    field = erode(shield, int(round(4 * s)))
    img.paste(colourise(vertical_gradient(cv.size, 175, 60), LACQUER), (0, 0), field)
    line = minus(erode(shield, int(round(5.5 * s))), erode(shield, int(round(6.5 * s))))
    img.paste((178, 126, 50), (0, 0), line)
    letter = cv.mask()
    stem = [(21, 14), (31, 14), (31, 16), (28, 17), (28, 42), (40, 42), (44, 36), (46, 36), (44, 48),
            (18, 48), (18, 46), (21, 45)]
    cv.polygon(letter, stem)
    serif = cv.mask()
    cv.polygon(serif, [(21, 14), (31, 14), (31, 16), (28, 17), (28, 22), (21, 22)])
    shadow = shifted(dilate(letter, max(1, int(s))), int(s), int(s))
    img.paste((20, 4, 2), (0, 0), intersect(shadow, field))
    img.paste(metal(cv, letter, GOLD, 1.2, 3.0, tone=vertical_gradient(cv.size, 240, 140)), (0, 0), letter)
    gem = cv.mask()
    cv.polygon(gem, [(32, 4.5), (35.5, 8), (32, 11.5), (28.5, 8)])
    img.paste(metal(cv, gem, JADE, 1.0, 3.0, base=150), (0, 0), gem)
    return img


# ---------------------------------------------------------------- GIF

def lzw_compress(indices, min_code_size=8):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    acc = nbits = 0
    size = min_code_size + 1
    nxt = end + 1
    table = {}

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    emit(clear)
    prefix = indices[0]
    for b in indices[1:]:
        key = (prefix << 8) | b
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix)
        if nxt == 4095:
            emit(clear)
            table.clear()
            nxt = end + 1
            size = min_code_size + 1
        else:
            table[key] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        prefix = b
    emit(prefix)
    emit(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif_bytes(width, height, palette, indices, transparent):
    assert len(palette) == 256 and len(indices) == width * height
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)
    for rgb in palette:
        out += bytes(rgb)
    out += bytes([0x21, 0xF9, 4, 0x01, 0, 0, transparent, 0])
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    out.append(8)
    data = lzw_compress(indices)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3B"
    return bytes(out)


BLACK_INDEX, WHITE_INDEX, SPARE_INDEX = 0, 254, 255
SPARE_COLOUR = (255, 0, 255)  # never used by a pixel; the declared transparent entry


def skin_gif(art, shape):
    x0, y0, x1, y1 = PANEL
    keep = shape.copy()
    keep.paste(0, (x0, y0, x1, y1))
    # Train the palette only on pixels that will actually be coloured.
    rgb = art.tobytes()
    flags = keep.tobytes()
    sample = bytearray()
    for i, f in enumerate(flags):
        if f:
            sample += rgb[3 * i:3 * i + 3]
    n = len(sample) // 3
    side = int(math.ceil(math.sqrt(n)))
    sample += sample[:3 * (side * side - n)]
    trained = Image.frombytes("RGB", (side, side), bytes(sample)).quantize(
        253, method=Image.Quantize.MEDIANCUT, kmeans=2)
    learned = trained.getpalette()[:253 * 3]
    colours = [(0, 0, 0)]
    for i in range(253):
        c = tuple(learned[3 * i:3 * i + 3])
        colours.append(NEAR_WHITE if c == WHITE else c)
    pal_img = Image.new("P", (1, 1))
    pal_img.putpalette([v for c in colours for v in c] + list(colours[0]) * 2)
    # Dither so the metal gradients stay smooth; duplicates of black fold back.
    filled = art.copy()
    filled.paste((30, 14, 4), (0, 0), ImageChops.invert(shape))
    mapped = filled.quantize(palette=pal_img, dither=Image.Dither.FLOYDSTEINBERG)
    fold = bytes(range(254)) + bytes([BLACK_INDEX, BLACK_INDEX])
    idx = Image.frombytes("L", (W, H), mapped.tobytes().translate(fold))
    idx.paste(BLACK_INDEX, (x0, y0, x1, y1))
    idx.paste(WHITE_INDEX, (0, 0), ImageChops.invert(shape))
    palette = colours + [WHITE, SPARE_COLOUR]
    return gif_bytes(W, H, palette, idx.tobytes(), SPARE_INDEX)


# ---------------------------------------------------------------- buttons

PLATE_RED = [(0, (26, 4, 3)), (90, (70, 10, 8)), (170, (120, 22, 14)), (255, (168, 52, 26))]


def plate(size, visible, caption):
    """A lacquered button plate whose design fits the visible (clipped) part."""
    s = 4
    vw, vh = visible
    cv = Canvas(size, s)
    img = Image.new("RGB", cv.size, (44, 12, 6))
    body = cv.mask()
    cv.rect(body, (0, 0, vw, vh), radius=3)
    rim_tone = ImageChops.add(vertical_gradient(cv.size, 200, 120), contrast(streaks(cv.size, 30 * s, 3), 110, 146),
                              offset=-128)
    img.paste(metal(cv, body, GOLD, 1.2, 2.6, tone=rim_tone), (0, 0), body)
    face = cv.mask()
    cv.rect(face, (3, 3, vw - 3, vh - 3), radius=2)
    face_tone = ImageChops.add(vertical_gradient(cv.size, 176, 92), contrast(fractal_noise(cv.size, 10 * s, 8), 116, 140),
                               offset=-128)
    img.paste(colourise(face_tone, PLATE_RED), (0, 0), face)
    inner = minus(erode(face, int(2 * s)), erode(face, int(2.8 * s)))
    img.paste((150, 100, 40), (0, 0), inner)
    for side in (0, 1):
        knot = cv.mask()
        x = 12 if side == 0 else vw - 12
        cv.polygon(knot, [(x, vh / 2 - 4), (x + 4, vh / 2), (x, vh / 2 + 4), (x - 4, vh / 2)])
        img.paste(metal(cv, knot, GOLD, 0.8, 3.0, base=170), (0, 0), knot)
    words = cv.mask()
    cv.text(words, (vw / 2, vh / 2 + 0.5), caption, SERIF_CJK, 16.5, spacing=2.5)
    img.paste((18, 3, 2), (0, 0), dilate(words, s).filter(ImageFilter.GaussianBlur(s * 0.6)))
    img.paste(metal(cv, words, GOLD, 0.5, 2.2, tone=vertical_gradient(cv.size, 250, 150)), (0, 0), words)
    return img.reduce(s)


def glyph_button(size, kind):
    s = 8
    w, h = size
    cv = Canvas(size, s)
    img = Image.new("RGB", cv.size, (44, 12, 6))  # the recess colour of the skin
    body = cv.mask()
    cv.rect(body, (0.5, 0.5, w - 0.5, h - 0.5), radius=3.5)
    # Lit by gradient rather than by slope: at this size a slope shadow reads as a smudge.
    img.paste(colourise(vertical_gradient(cv.size, 236, 118), GOLD), (0, 0), body)
    face = cv.mask()
    cv.rect(face, (2.2, 2.2, w - 2.2, h - 2.2), radius=2.4)
    img.paste((60, 26, 8), (0, 0), dilate(face, s // 2))
    img.paste(colourise(vertical_gradient(cv.size, 176, 84), PLATE_RED), (0, 0), face)
    mark = cv.mask()
    cx, cy = w / 2, h / 2
    if kind == "close":
        r = min(w, h) / 2 - 5.6
        cv.line(mark, [(cx - r, cy - r), (cx + r, cy + r)], 2.6)
        cv.line(mark, [(cx - r, cy + r), (cx + r, cy - r)], 2.6)
    else:
        cv.rect(mark, (cx - 6, cy + 1.2, cx + 6, cy + 4))
    img.paste((16, 3, 2), (0, 0), intersect(shifted(dilate(mark, s // 2), s // 2, s // 2), face))
    img.paste(colourise(vertical_gradient(cv.size, 250, 176), GOLD), (0, 0), mark)
    return img.reduce(s)


def jpeg_bytes(img):
    buf = io.BytesIO()
    img.save(buf, "JPEG", quality=92, subsampling=0, progressive=False, optimize=False)
    return buf.getvalue()


BUTTONS = [
    # file, picture size, part the window shows, caption (the button's name in the description)
    ("official_site.jpg", (156, 38), (156, 35), launcher_layout.caption("official_site.jpg")),
    ("recharge.jpg", (159, 36), (156, 35), launcher_layout.caption("recharge.jpg")),
    ("forum.jpg", (157, 35), (156, 35), launcher_layout.caption("forum.jpg")),
    ("customer_service.jpg", (156, 35), (156, 35), launcher_layout.caption("customer_service.jpg")),
]


# ---------------------------------------------------------------- icon

def ico_bytes(img):
    """One 32-bpp BMP-style entry: the form every icon reader understands."""
    w, h = img.size
    rgba = img.tobytes()
    xor = bytearray()
    mask_row = ((w + 31) // 32) * 4
    and_mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = rgba[y * w * 4:(y + 1) * w * 4]
        bits = bytearray(mask_row)
        for x in range(w):
            r, g, b, a = row[4 * x:4 * x + 4]
            xor += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(and_mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + image


# Drawn besides the 64 px icon, which the executable and the windows carry: software centres and
# docks on fine screens ask for these, and the 64 px picture blown up to them would be blurred.
LARGE_ICON_SIZES = (128, 256)


def icon_image(px=64):
    """The crest at px square: drawn at four times that, as its masks have hard edges, and
    reduced."""
    return draw_emblem(4 * px).resize((px, px), Image.LANCZOS)


def png_bytes(img):
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=False)
    return buf.getvalue()


# ---------------------------------------------------------------- main

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("wrote", os.path.relpath(path, ROOT), len(data), "bytes")


def write_icons():
    icon = icon_image()
    write(os.path.join(ICON, "lumdera.ico"), ico_bytes(icon))
    write(os.path.join(ICON, "lumdera.png"), png_bytes(icon))
    for px in LARGE_ICON_SIZES:
        write(os.path.join(ICON, "lumdera-%d.png" % px), png_bytes(icon_image(px)))


def main():
    # The icon alone needs none of the fonts.
    if sys.argv[1:] == ["icon"]:
        write_icons()
        return 0
    art, shape = draw_skin()
    write(os.path.join(PICTURES, "launcher_skin.gif"), skin_gif(art, shape))
    for name, size, visible, caption in BUTTONS:
        write(os.path.join(PICTURES, name), jpeg_bytes(plate(size, visible, caption)))
    write(os.path.join(PICTURES, "close.jpg"), jpeg_bytes(glyph_button((20, 22), "close")))
    write(os.path.join(PICTURES, "minimize.jpg"), jpeg_bytes(glyph_button((24, 21), "minimize")))
    write_icons()
    return 0


if __name__ == "__main__":
    sys.exit(main())
