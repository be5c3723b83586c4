#!/usr/bin/python3
"""Checks the committed launcher pictures against what the window relies on.

Run: /usr/bin/python3 tests/pictures_test.py
"""

import io
import os
import struct
import sys
import unittest
from collections import deque

from PIL import Image, ImageChops, ImageStat

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import launcher_layout  # noqa: E402  (found in tools/)
PICTURES = os.path.join(ROOT, "resources", "pictures")
ICON = os.path.join(ROOT, "resources", "icon")

SKIN_SIZE = (1100, 756)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)

# (left, top, width, height) of the pictures the window lays over the skin, as the launcher's
# description places them.
CLOSE = launcher_layout.button(launcher_layout.CLOSE)
MINIMIZE = launcher_layout.button(launcher_layout.MINIMIZE)
LINKS = [launcher_layout.button(name) for name in launcher_layout.LINKS]
# Where the window puts its black browser box (inclusive pixel bounds).
BROWSER_BOX = (48, 140, 1047, 709)

JPEGS = [
    ("close.jpg", (20, 22)),
    ("minimize.jpg", (24, 21)),
    ("official_site.jpg", (156, 38)),
    ("recharge.jpg", (159, 36)),
    ("forum.jpg", (157, 35)),
    ("customer_service.jpg", (156, 35)),
]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def partly_covered(picture):
    """How many points are neither clear nor opaque."""
    return sum(1 for a in picture.getchannel("A").getdata() if 0 < a < 255)


def mean_difference(a, b):
    """The mean difference of two RGBA pictures' premultiplied channels, out of 255: the colour
    under a clear point does not count."""
    def premultiplied(p):
        r, g, b_, alpha = p.convert("RGBA").split()
        black = Image.new("L", p.size, 0)
        return Image.merge("RGBA", [Image.composite(c, black, alpha) for c in (r, g, b_)] + [alpha])
    difference = ImageChops.difference(premultiplied(a), premultiplied(b))
    return sum(ImageStat.Stat(difference).mean) / 4


def gif_blocks(data):
    """Walks a GIF stream; returns (screen, global table, blocks in order)."""
    width, height, flags, _, _ = struct.unpack_from("<HHBBB", data, 6)
    pos = 13
    table = None
    if flags & 0x80:
        n = 2 << (flags & 7)
        table = [tuple(data[pos + 3 * i:pos + 3 * i + 3]) for i in range(n)]
        pos += 3 * n
    blocks = []

    def skip_sub_blocks(p):
        while data[p]:
            p += data[p] + 1
        return p + 1

    while True:
        kind = data[pos]
        if kind == 0x3B:
            break
        if kind == 0x21:
            label = data[pos + 1]
            blocks.append(("ext", label, data[pos + 2:pos + 3 + data[pos + 2]]))
            pos = skip_sub_blocks(pos + 2)
        elif kind == 0x2C:
            left, top, w, h, f = struct.unpack_from("<HHHHB", data, pos + 1)
            blocks.append(("image", (left, top, w, h), f))
            pos += 10
            if f & 0x80:
                pos += 3 * (2 << (f & 7))
            pos = skip_sub_blocks(pos + 1)
        else:
            raise AssertionError("unexpected GIF block 0x%02X at %d" % (kind, pos))
    return (width, height, flags), table, blocks


class SkinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = read(os.path.join(PICTURES, "launcher_skin.gif"))
        cls.screen, cls.table, cls.blocks = gif_blocks(cls.data)
        im = Image.open(io.BytesIO(cls.data))
        cls.frames = getattr(im, "n_frames", 1)
        im.seek(0)
        cls.indices = im.tobytes() if im.mode == "P" else None
        cls.mode = im.mode
        w, h = SKIN_SIZE
        cls.rows = [cls.indices[y * w:(y + 1) * w] for y in range(h)] if cls.indices else []
        cls.white = {i for i, c in enumerate(cls.table or []) if c == WHITE}

    def region_pixels(self, x0, y0, x1, y1):
        """Inclusive bounds."""
        for y in range(y0, y1 + 1):
            row = self.rows[y]
            for x in range(x0, x1 + 1):
                yield x, y, row[x]

    def test_single_256_colour_image_with_unused_transparent_index(self):
        self.assertEqual(self.data[:6], b"GIF89a")
        self.assertEqual(self.screen[:2], SKIN_SIZE)
        images = [b for b in self.blocks if b[0] == "image"]
        self.assertEqual(len(images), 1)
        self.assertEqual(self.frames, 1)
        self.assertEqual(images[0][1], (0, 0) + SKIN_SIZE)
        local = images[0][2] & 0x80 and 2 << (images[0][2] & 7)
        self.assertEqual(len(self.table) if self.table else local, 256)
        controls = [b for b in self.blocks if b[0] == "ext" and b[1] == 0xF9]
        self.assertEqual(len(controls), 1)
        packed, _, transparent = struct.unpack_from("<BHB", controls[0][2], 1)
        self.assertTrue(packed & 1, "no transparent colour declared")
        self.assertEqual(self.mode, "P")
        self.assertNotIn(transparent, set(self.indices), "a pixel uses the transparent index")

    def test_outside_of_artwork_is_pure_white(self):
        w, h = SKIN_SIZE
        margins = [(0, 0, 4, h - 1), (1098, 0, w - 1, h - 1), (0, 0, w - 1, 2), (0, 742, w - 1, h - 1)]
        for box in margins:
            bad = [(x, y) for x, y, i in self.region_pixels(*box) if i not in self.white]
            self.assertEqual(bad[:5], [], "non-white outside the artwork in %r" % (box,))

    def test_browser_box_is_black(self):
        bad = [(x, y) for x, y, i in self.region_pixels(*BROWSER_BOX) if self.table[i] != BLACK]
        self.assertEqual(bad[:5], [])

    def test_no_white_where_the_window_must_stay_solid(self):
        def box(rect):
            x, y, w, h = rect
            return (x, y, x + w - 1, y + h - 1)
        regions = [box(r) for r in [CLOSE, MINIMIZE] + LINKS] + [
            (989, 47, 1046, 71),    # title bar under minimize/close
            (440, 30, 660, 135),    # logo
            (16, 44, 1083, 731),    # frame body around the browser
        ]
        for region in regions:
            bad = [(x, y) for x, y, i in self.region_pixels(*region) if i in self.white]
            self.assertEqual(bad[:5], [], "white inside solid region %r" % (region,))

    def test_outline_is_free_form_along_the_top(self):
        gaps = [(x, y) for x, y, i in self.region_pixels(5, 3, 1097, 60) if i in self.white]
        self.assertTrue(gaps, "no pass-through point between the top ornaments")

    def test_every_white_pixel_is_outside(self):
        # White pixels not reachable from the border would punch holes in the window.
        w, h = SKIN_SIZE
        seen = bytearray(w * h)
        queue = deque()
        for x in range(w):
            queue.extend([(x, 0), (x, h - 1)])
        for y in range(h):
            queue.extend([(0, y), (w - 1, y)])
        reached = 0
        while queue:
            x, y = queue.popleft()
            k = y * w + x
            if seen[k] or self.indices[k] not in self.white:
                continue
            seen[k] = 1
            reached += 1
            for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if 0 <= nx < w and 0 <= ny < h and not seen[ny * w + nx]:
                    queue.append((nx, ny))
        total = sum(1 for i in self.indices if i in self.white)
        self.assertEqual(total - reached, 0, "white pixels enclosed by the artwork")


def jpeg_frame(data):
    """Returns (start-of-frame marker, height, width, components) of a JPEG."""
    if data[:2] != b"\xFF\xD8":
        raise AssertionError("not a JPEG")
    pos = 2
    frames = []
    while pos < len(data):
        if data[pos] != 0xFF:
            raise AssertionError("bad marker at %d" % pos)
        marker = data[pos + 1]
        if marker == 0xD9 or marker == 0xDA:
            break
        length = struct.unpack_from(">H", data, pos + 2)[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            _, h, w, n = struct.unpack_from(">BHHB", data, pos + 4)
            frames.append((marker, h, w, n))
        pos += 2 + length
    if len(frames) != 1:
        raise AssertionError("expected one frame header, found %r" % frames)
    return frames[0]


class ButtonPictureTest(unittest.TestCase):
    def test_baseline_colour_jpegs_of_exact_size(self):
        for name, (w, h) in JPEGS:
            with self.subTest(name=name):
                data = read(os.path.join(PICTURES, name))
                marker, fh, fw, components = jpeg_frame(data)
                self.assertEqual(marker, 0xC0, "not baseline")
                self.assertEqual((fw, fh), (w, h))
                self.assertEqual(components, 3)
                im = Image.open(io.BytesIO(data))
                self.assertEqual((im.mode, im.size), ("RGB", (w, h)))


class IconTest(unittest.TestCase):
    def test_ico_holds_one_64px_32bpp_image_equal_to_the_png(self):
        data = read(os.path.join(ICON, "lumdera.ico"))
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 1))
        w, h, _, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
        self.assertEqual((w, h, bits), (64, 64, 32))
        self.assertIn(planes, (0, 1))
        self.assertLessEqual(offset + size, len(data))
        payload = data[offset:offset + size]
        header = struct.unpack_from("<IiiHHI", payload, 0)
        self.assertEqual(header, (40, 64, 128, 1, 32, 0), "expected an uncompressed 32-bpp DIB")
        bgra = payload[40:40 + 64 * 64 * 4]
        self.assertEqual(len(payload), 40 + 64 * 64 * 4 + 64 * 8)
        rows = [bgra[r * 256:(r + 1) * 256] for r in range(64)][::-1]
        rgba = bytearray()
        for row in rows:
            for x in range(64):
                b, g, r, a = row[4 * x:4 * x + 4]
                rgba += bytes((r, g, b, a))

        png = Image.open(os.path.join(ICON, "lumdera.png"))
        self.assertEqual((png.format, png.mode, png.size), ("PNG", "RGBA", (64, 64)))
        self.assertEqual(bytes(rgba), png.tobytes(), "ICO and PNG differ")
        alphas = set(png.getchannel("A").getdata())
        self.assertIn(0, alphas)
        self.assertIn(255, alphas)

    def test_larger_icons_are_the_crest_drawn_at_their_own_size(self):
        small = Image.open(os.path.join(ICON, "lumdera.png")).convert("RGBA")
        small_edge = partly_covered(small)
        for px in (128, 256):
            with self.subTest(size=px):
                icon = Image.open(os.path.join(ICON, "lumdera-%d.png" % px))
                self.assertEqual((icon.format, icon.mode, icon.size), ("PNG", "RGBA", (px, px)))
                # The same picture: reduced to 64 px it is the small icon, give or take what two
                # good filters differ by (a picture shifted by 1/32 of its side is off by 20).
                reduced = icon.resize((64, 64), Image.LANCZOS)
                self.assertLess(mean_difference(reduced, small), 4.0)
                # Drawn, not blown up: its outline's partly covered points grow with the side, as
                # a line's do, where a 64 px picture scaled up smears each edge point over a
                # block of them, by any filter (nearest, bilinear, bicubic, Lanczos).
                self.assertLess(partly_covered(icon), 1.5 * small_edge * px / 64,
                                "the edges are as soft as a 64 px picture blown up")


if __name__ == "__main__":
    unittest.main()
