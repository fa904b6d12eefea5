#!/usr/bin/env python3
"""Draws the window's images: the background, the button faces and the application icon.

ImageMagick's convert rasterises the drawings (anti-aliased vectors, gradients, blur, TrueType text);
this script writes the files the resource script includes itself, so that their format is exactly what
the resources promise: uncompressed 24-bit bottom-up BMPs, and one .ico holding a 16- and a 256-colour
image in 16x16 and in 32x32 pixels, each with its transparency mask.

    draw_images.py [--convert PATH] [--png] OUTPUT_DIR

--convert names ImageMagick's convert (default: the one on PATH); --png also writes a PNG of every
image, for looking at them.
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

FONT_DIR = "/usr/share/fonts/truetype/liberation"
FONT_BOLD = os.path.join(FONT_DIR, "LiberationSans-Bold.ttf")
FONT_ITALIC = os.path.join(FONT_DIR, "LiberationSans-Italic.ttf")

BRAND = "Torvik"
PRODUCT_TITLE = "Ulvarin Pellory"
WEB_ADDRESS = "www.torvik.example"

# Pictures are drawn at this multiple of their final size and shrunk, which gives clean edges on the
# small faces; captions are set at the final size, where the font's own hinting keeps them crisp.
OVERSAMPLE = 4

FACE_SIZE = (100, 90)
# The display scales the faces are drawn for, and the suffix of their file names.
FACE_SCALES = ((1, ""), (1.5, "_150"), (2, "_200"))
SMALL_FACE_SIZE = (90, 25)
BACKGROUND_SIZE = (780, 600)
BAND_HEIGHT = 90

# ImageMagick's convert; main() may name another.
CONVERT = "convert"

CAPTION_COLOUR = "#34383e"
FAINT_CAPTION_COLOUR = "#8c9097"


class Canvas:
    """One convert command that starts from a plain canvas and stacks layers on it."""

    def __init__(self, width, height, background="xc:none"):
        """background: an ImageMagick source for the canvas, a plain colour or a gradient."""
        self.width, self.height = width, height
        self.args = ["-size", f"{width}x{height}", background]

    def draw(self, mvg, blur=0.0):
        """Draws vector primitives (ImageMagick's MVG) on a layer of their own, optionally blurred.

        The blur runs on the default channels: it weighs colours by their opacity there, while an
        explicit RGBA channel set mixes in the black of transparent pixels and leaves dark fringes."""
        layer = ["(", "-size", f"{self.width}x{self.height}", "xc:none", "-draw", mvg]
        if blur:
            layer += ["-blur", f"0x{blur}"]
        self.args += layer + [")", "-compose", "over", "-composite"]

    def shade(self, shape_mvg, gradient, angle=0):
        """Fills a shape with a linear gradient ("#top-#bottom" before rotating by angle degrees)."""
        side = 2 * max(self.width, self.height)
        self.args += [
            "(", "-size", f"{side}x{side}", f"gradient:{gradient}", "-alpha", "set", "-rotate", str(angle),
            "-gravity", "center", "-crop", f"{self.width}x{self.height}+0+0", "+repage",
            "(", "-size", f"{self.width}x{self.height}", "xc:none", "-draw", shape_mvg, ")",
            "-compose", "DstIn", "-composite", "-gravity", "NorthWest", ")",
            "-compose", "over", "-composite",
        ]  # fmt: skip

    def text(self, words, x, y, font, size, colour, gravity=None):
        """Sets a line of text: its baseline starts at x,y, or a gravity anchors it with that offset."""
        self.args += ["-gravity", gravity] if gravity else ["+gravity"]
        self.args += ["-font", font, "-pointsize", str(size), "-fill", colour, "-stroke", "none",
                      "-annotate", f"+{x}+{y}", words, "-gravity", "NorthWest"]

    def paste(self, image_path, x, y, opacity=1.0):
        layer = ["(", image_path]
        if opacity < 1.0:
            layer += ["-channel", "A", "-evaluate", "multiply", str(opacity), "+channel"]
        self.args += layer + [")", "-geometry", f"+{x}+{y}", "-compose", "over", "-composite"]

    def save(self, path, shrink_to=None):
        args = [CONVERT, *self.args]
        if shrink_to:
            args += ["-filter", "Triangle", "-resize", f"{shrink_to[0]}x{shrink_to[1]}!"]
        subprocess.run(args + [path], check=True)


def read_pixels(path, width, height, channels="rgba"):
    data = subprocess.run([CONVERT, path, "-depth", "8", f"{channels}:-"], check=True,
                          capture_output=True).stdout
    if len(data) != width * height * len(channels):
        sys.exit(f"{path}: expected {width}x{height} pixels")
    return data


# ----------------------------------------------------------------------------------------------------
# Shapes, in MVG. Coordinates are those of the canvas they are drawn on.


def circle(cx, cy, r):
    return f"circle {cx:.2f},{cy:.2f} {cx + r:.2f},{cy:.2f}"


def circle_path(cx, cy, r):
    return f"M {cx - r:.2f},{cy:.2f} a {r},{r} 0 1,0 {2 * r},0 a {r},{r} 0 1,0 {-2 * r},0 Z"


def polygon(points):
    return "polygon " + " ".join(f"{x:.2f},{y:.2f}" for x, y in points)


def radial_disc(cx, cy, r, outer, inner, focus=(-0.35, -0.35), steps=28):
    """A disc shaded from its rim towards a light spot: shrinking circles drift towards the focus."""
    ops = []
    for i in range(steps):
        t = i / steps
        colour = mix(outer, inner, t**1.4)
        centre_x, centre_y = cx + focus[0] * r * t, cy + focus[1] * r * t
        ops.append(f"fill {colour} " + circle(centre_x, centre_y, r * (1 - t * 0.82)))
    return " ".join(ops)


def mix(a, b, t):
    a, b = hex_rgb(a), hex_rgb(b)
    return "#" + "".join(f"{round(x + (y - x) * t):02x}" for x, y in zip(a, b))


def hex_rgb(colour):
    colour = colour.lstrip("#")
    return tuple(int(colour[i : i + 2], 16) for i in (0, 2, 4))


def sparkle(cx, cy, r, colour, outline="none"):
    """A four-pointed star."""
    w = r * 0.28
    pts = [(cx, cy - r), (cx + w, cy - w), (cx + r, cy), (cx + w, cy + w),
           (cx, cy + r), (cx - w, cy + w), (cx - r, cy), (cx - w, cy - w)]  # fmt: skip
    return f"fill {colour} stroke {outline} stroke-width 1.5 " + polygon(pts)


# ----------------------------------------------------------------------------------------------------
# The cube of eight blocks: the application icon and the logo in the title band.


def cube_mvg(cx, top, size, outline_width):
    """A 2x2x2 cube of blocks in isometric view; size is its total height, top its upper tip."""
    block = size / 4.0  # the whole cube is 2 blocks wide along each axis: 4 block edges tall
    gap = 0.09
    ex = (math.cos(math.radians(30)) * block, math.sin(math.radians(30)) * block)
    ey = (-ex[0], ex[1])
    ez = (0.0, -block)
    origin = (cx, top + 2 * block)  # the cube's top-back corner projects to the upper tip

    def project(x, y, z):
        return (origin[0] + x * ex[0] + y * ey[0] + z * ez[0], origin[1] + x * ex[1] + y * ey[1] + z * ez[1])

    faces = {"top": "#8fd0ff", "left": "#2f86e0", "right": "#1654a8"}
    ops = [f"stroke #0b2f66 stroke-width {outline_width:.2f} stroke-linejoin round"]
    # Painter's order: blocks further from the viewer (small x+y) and lower (small z) first.
    blocks = [(x, y, z) for z in (0, 1) for x in (0, 1) for y in (0, 1)]
    blocks.sort(key=lambda b: (b[0] + b[1], b[2]))
    for x, y, z in blocks:
        x0, y0, z0 = x + gap / 2, y + gap / 2, z + gap / 2
        x1, y1, z1 = x0 + 1 - gap, y0 + 1 - gap, z0 + 1 - gap
        top_face = [project(x0, y0, z1), project(x1, y0, z1), project(x1, y1, z1), project(x0, y1, z1)]
        left_face = [project(x0, y1, z1), project(x1, y1, z1), project(x1, y1, z0), project(x0, y1, z0)]
        right_face = [project(x1, y0, z1), project(x1, y1, z1), project(x1, y1, z0), project(x1, y0, z0)]
        ops.append(f"fill {faces['top']} " + polygon(top_face))
        ops.append(f"fill {faces['left']} " + polygon(left_face))
        ops.append(f"fill {faces['right']} " + polygon(right_face))
    return " ".join(ops)


# ----------------------------------------------------------------------------------------------------
# Face pictures, drawn on a 200x200 canvas that shrinks to the picture's 50x50 pixels.

PICTURE = 50
PICTURE_CANVAS = PICTURE * OVERSAMPLE


def draw_magnifier(c):
    # Handle first: the rim's collar covers its inner end.
    c.draw("stroke-linecap round stroke #8c4a0c stroke-width 36 line 128,128 176,176")
    c.draw("stroke-linecap round stroke #f28c1e stroke-width 26 line 128,128 176,176")
    c.draw("stroke-linecap round stroke #ffc27a stroke-width 7 line 131,121 171,161")
    c.draw("stroke-linecap butt stroke #4d535b stroke-width 34 line 117,117 134,134")
    c.draw("stroke-linecap butt stroke #8a929c stroke-width 10 line 112,126 126,140")
    c.draw(radial_disc(82, 82, 62, "#1d5fb8", "#cfeaff"))
    c.draw("fill none stroke #f2f5f8 stroke-width 4 stroke-opacity 0.9 "
           "path 'M 48,70 A 38,38 0 0,1 70,46'")
    c.draw("fill none stroke #5b636d stroke-width 14 " + circle(82, 82, 63))
    c.draw("fill none stroke #aab2bb stroke-width 4 " + circle(82, 82, 66))


def gear_path(cx, cy, teeth, outer, root, hole):
    points = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        a = i * step - math.pi / 2
        for frac, r in ((-0.30, root), (-0.18, outer), (0.18, outer), (0.30, root)):
            angle = a + frac * step * 1.25
            points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    outline = "M " + " L ".join(f"{x:.2f},{y:.2f}" for x, y in points) + " Z"
    return outline + " " + circle_path(cx, cy, hole)


def draw_gear(c):
    big = gear_path(92, 96, 10, 82, 64, 22)
    c.draw("fill #3f454d fill-opacity 0.35 stroke none fill-rule evenodd path '"
           + gear_path(97, 102, 10, 82, 64, 22) + "'", blur=4)
    c.shade("fill white stroke none fill-rule evenodd path '" + big + "'", "#dfe3e8-#6b727b", angle=-35)
    c.draw("fill none stroke #474d55 stroke-width 4 stroke-linejoin round path '" + big + "'")
    c.draw("fill none stroke #f4f6f8 stroke-width 3 stroke-opacity 0.7 " + circle(92, 96, 46))
    c.draw("fill none stroke #5a6068 stroke-width 3 " + circle(92, 96, 42))
    c.draw("fill none stroke #474d55 stroke-width 3 " + circle(92, 96, 22))


def draw_globe_folder_hand(c):
    # Globe, behind to the upper right.
    c.draw(radial_disc(122, 72, 62, "#155fb5", "#b5e3ff"))
    land = ("fill #3fa64a stroke none "
            "path 'M 96,30 C 110,24 128,30 126,44 C 124,56 108,54 104,66 C 100,78 86,74 84,62 "
            "C 82,48 86,36 96,30 Z' "
            "path 'M 142,66 C 156,60 172,70 170,86 C 168,102 154,112 146,104 C 140,96 150,90 144,82 "
            "C 138,76 134,70 142,66 Z'")  # fmt: skip
    c.draw(land)
    grid = ["fill none stroke #ffffff stroke-opacity 0.55 stroke-width 3",
            "ellipse 122,72 26,62 0,360", "ellipse 122,72 50,62 0,360", "line 122,10 122,134",
            "line 62,72 182,72", "line 70,42 174,42", "line 70,102 174,102"]
    c.draw(" ".join(grid))
    c.draw("fill none stroke #0f4c93 stroke-width 4 " + circle(122, 72, 62))
    # Folder, in front to the lower left.
    c.shade("fill white path 'M 20,92 L 58,92 L 66,102 L 120,102 L 120,160 L 20,160 Z'", "#f7c948-#d99a1c")
    c.draw("fill none stroke #9c6a12 stroke-width 3.5 stroke-linejoin round "
           "path 'M 20,92 L 58,92 L 66,102 L 120,102 L 120,160 L 20,160 Z'")
    c.shade("fill white path 'M 14,112 L 126,112 L 120,160 L 20,160 Z'", "#ffe79a-#f0b43a")
    c.draw("fill none stroke #9c6a12 stroke-width 3.5 stroke-linejoin round "
           "path 'M 14,112 L 126,112 L 120,160 L 20,160 Z'")
    # The open hand that offers the folder, palm up, from the lower left.
    skin = "fill #f5c9a0 stroke #a86c44 stroke-width 3.5 stroke-linejoin round stroke-linecap round"
    c.draw(skin + " path 'M 26,156 C 60,150 104,152 150,154 C 166,155 166,168 150,169 L 118,170 "
           "C 138,172 140,184 122,184 L 70,186 C 50,188 36,186 26,184 Z'")
    c.draw("fill none stroke #a86c44 stroke-width 3 stroke-linecap round "
           "path 'M 104,162 L 146,162' path 'M 96,177 L 120,177'")
    # The thumb, closed over the folder's front.
    c.draw(skin + " path 'M 40,160 C 38,146 42,134 52,128 C 60,124 66,130 62,138 C 58,146 58,152 60,160 Z'")
    c.draw("fill #2f6fc4 stroke #173f78 stroke-width 3.5 stroke-linejoin round "
           "path 'M 4,150 L 30,152 L 30,190 L 4,192 Z'")


def draw_wizard_hat(c):
    # Shadow under the brim, then the hat, then the wand in front and its sparkles.
    c.draw("fill #2a2d33 fill-opacity 0.30 stroke none ellipse 94,166 78,16 0,360", blur=5)
    c.shade("fill white stroke none path 'M 18,150 C 18,132 170,132 170,150 C 170,170 18,170 18,150 Z'",
            "#3b3f47-#121317", angle=90)
    c.shade("fill white stroke none path 'M 52,60 L 136,60 L 130,148 C 110,160 78,160 58,148 Z'",
            "#4a4f59-#15171b", angle=90)
    c.draw("fill #c4282f stroke none path 'M 56,118 L 132,118 L 130,144 C 110,154 78,154 58,144 Z'")
    c.draw("fill none stroke #ff8a8f stroke-width 3 stroke-opacity 0.8 path 'M 57,121 L 131,121'")
    c.draw("fill #2f333a stroke #0d0e11 stroke-width 3 ellipse 94,60 42,13 0,360")
    c.draw("fill none stroke #8e96a3 stroke-width 3 stroke-opacity 0.6 path 'M 62,66 L 66,140'")
    c.draw("fill none stroke #0d0e11 stroke-width 3 "
           "path 'M 18,150 C 18,132 170,132 170,150 C 170,170 18,170 18,150 Z'")
    c.draw("stroke-linecap round stroke #0d0e11 stroke-width 13 line 118,182 176,64")
    c.draw("stroke-linecap round stroke #f7f7f7 stroke-width 9 line 168,80 176,64")
    c.draw("stroke-linecap round stroke #f7f7f7 stroke-width 9 line 118,182 121,176")
    c.draw(" ".join([sparkle(178, 40, 22, "#ffd21f", outline="#c98f00"), sparkle(150, 24, 11, "#ffe466"),
                     sparkle(194, 82, 10, "#ffe466"), sparkle(132, 48, 7, "#fff2a8")]))


FACES = [
    # (resource file, picture, caption lines)
    ("search", draw_magnifier, ("Search", "Device")),
    ("device_setting", draw_gear, ("Device", "Management")),
    ("file_explorer", draw_globe_folder_hand, ("File", "Explorer")),
    ("setup_wizard", draw_wizard_hat, ("Setup", "Wizard")),
]


def scaled(size, scale):
    """A size in pixels at a display scale (1 for 100 %), rounded to whole pixels."""
    return tuple(int(round(v * scale)) for v in size)


def draw_face(work, name, picture, caption, active, scale=1):
    """One 100x90 face (at 100 %: `scale` draws it larger, for high DPI): a tile, the picture, and the
    caption in two lines below it."""
    picture_size = int(round(PICTURE * scale))
    drawn = os.path.join(work, f"{name}_picture_{picture_size}.png")
    if not os.path.exists(drawn):
        c = Canvas(PICTURE_CANVAS, PICTURE_CANVAS)
        picture(c)
        c.save(drawn, shrink_to=(picture_size, picture_size))
    w, h = scaled(FACE_SIZE, scale)
    if active:
        tile, rim, text_colour, opacity = "#f6f7f9-#dde0e5", "#ffffff", CAPTION_COLOUR, 1.0
    else:
        tile, rim, text_colour, opacity = "#d3d6db-#bfc3c9", "#e2e4e8", FAINT_CAPTION_COLOUR, 0.32
    faint = drawn
    if not active:
        faint = os.path.join(work, f"{name}_faint_{picture_size}.png")
        subprocess.run([CONVERT, drawn, "-modulate", "100,35", faint], check=True)
    c = Canvas(w, h, f"gradient:{tile}")
    c.draw(f"fill none stroke {rim} stroke-opacity 0.7 line 0,0 {w - 1},0")
    c.paste(faint, (w - picture_size) // 2, int(round(4 * scale)), opacity)
    # Two centred lines; each offset is the distance of the line's foot from the tile's foot.
    for line, foot in zip(caption, (h - 67 * scale, h - 80 * scale)):
        c.text(line, 0, int(round(foot)), FONT_ITALIC, 12 * scale, text_colour, gravity="South")
    return c


def draw_small_face(work, name, symbol, word, scale=1):
    """A 90x25 face (at 100 %): a round symbol and a word, centred together."""
    w, h = scaled(SMALL_FACE_SIZE, scale)
    s = OVERSAMPLE
    side = int(round(20 * scale))
    sym = os.path.join(work, f"{name}_symbol_{side}.png")
    c = Canvas(20 * s, 20 * s)
    symbol(c, s)
    c.save(sym, shrink_to=(side, side))
    c = Canvas(w, h, "gradient:#f6f7f9-#dde0e5")
    c.draw(f"fill none stroke #ffffff stroke-opacity 0.7 line 0,0 {w - 1},0")
    # The symbol, a gap and the word, centred together: the button shows the middle of the face.
    points = 13 * scale
    word_width = int(subprocess.run([CONVERT, "-font", FONT_BOLD, "-pointsize", str(points), f"label:{word}",
                                     "-format", "%w", "info:"], check=True, capture_output=True).stdout)
    gap = int(round(3 * scale))
    left = (w - (side + gap + word_width)) // 2
    c.paste(sym, left, int(round(2 * scale)))
    c.text(word, left + side + gap, int(round(18 * scale)), FONT_BOLD, points, CAPTION_COLOUR)
    return c


def about_symbol(c, s):
    c.draw(radial_disc(10 * s, 10 * s, 9 * s, "#1652a8", "#7cc3ff"))
    c.draw(f"fill none stroke #0d3a7a stroke-width {s} " + circle(10 * s, 10 * s, 9 * s))
    c.text("?", 0, 0, FONT_BOLD, 15 * s, "white", gravity="Center")


def exit_symbol(c, s):
    near, far = 4 * s, 16 * s
    arm = f"stroke-linecap round line {near},{near} {far},{far} line {far},{near} {near},{far}"
    c.draw(f"stroke #8e1016 stroke-width {5.6 * s} " + arm)
    c.draw(f"stroke #e23b3b stroke-width {3.6 * s} " + arm)
    c.draw(f"stroke #ff9a9a stroke-width {1.0 * s} stroke-opacity 0.8 "
           f"line {5 * s},{4.4 * s} {15.4 * s},{14.8 * s}")


# ----------------------------------------------------------------------------------------------------
# The background: a title band over a light field with soft light streaks.


def draw_background(work):
    w, h = BACKGROUND_SIZE
    logo = os.path.join(work, "logo.png")
    c = Canvas(64 * OVERSAMPLE, 64 * OVERSAMPLE)
    c.draw(cube_mvg(32 * OVERSAMPLE, 2 * OVERSAMPLE, 60 * OVERSAMPLE, 1.6 * OVERSAMPLE))
    c.save(logo, shrink_to=(64, 64))

    c = Canvas(w, h, "gradient:#f1f2f5-#d9dde3")
    # Light streaks: wide soft sweeps and a few finer bright lines, all rising towards the right edge.
    sweeps = [
        ("M -40,640 C 200,560 480,470 820,330 L 820,400 C 480,520 220,600 -40,690 Z", 0.55, 18),
        ("M 120,640 C 360,570 600,500 820,440 L 820,470 C 600,540 380,610 140,660 Z", 0.65, 8),
        ("M 300,640 C 480,590 660,530 820,480 L 820,540 C 660,590 500,630 320,660 Z", 0.45, 14),
        ("M -40,600 C 220,540 500,440 820,280 L 820,300 C 500,470 240,560 -40,620 Z", 0.35, 10),
    ]
    for path, opacity, blur in sweeps:
        c.draw(f"fill white fill-opacity {opacity} stroke none path '{path}'", blur=blur)
    lines = [
        ("M 60,600 C 300,530 560,430 790,318", 0.9, 2.2),
        ("M 260,600 C 450,545 640,488 790,452", 0.8, 1.6),
        ("M 420,600 C 560,565 690,522 790,492", 0.7, 1.2),
    ]
    for path, opacity, width in lines:
        c.draw(f"fill none stroke white stroke-opacity {opacity} stroke-width {width} path '{path}'",
               blur=1.2)
    # Title band: a deep blue gradient with a gloss on its upper half and a bright rule along its foot.
    c.args += ["(", "-size", f"{w}x{BAND_HEIGHT}", "gradient:#2a78d6-#0b3c86", ")",
               "-geometry", "+0+0", "-compose", "over", "-composite"]
    c.draw(f"fill white fill-opacity 0.10 stroke none rectangle 0,0 {w},{BAND_HEIGHT // 2}")
    c.draw(f"fill #6fb6ff stroke none rectangle 0,{BAND_HEIGHT - 4} {w},{BAND_HEIGHT - 2}")
    c.draw(f"fill #072a60 stroke none rectangle 0,{BAND_HEIGHT - 2} {w},{BAND_HEIGHT}")
    c.draw(f"fill #0a2a5c fill-opacity 0.25 stroke none rectangle 0,{BAND_HEIGHT} {w},{BAND_HEIGHT + 6}",
           blur=3)
    # A soft light behind the logo lifts the blue cube off the blue band.
    c.draw(f"fill white fill-opacity 0.45 stroke none {circle(54, 44, 30)}", blur=12)
    c.paste(logo, 22, 12)
    c.text(BRAND, 98, 50, FONT_BOLD, 36, "white")
    c.text(PRODUCT_TITLE, 100, 76, FONT_BOLD, 19, "#bfe0ff")
    c.text(WEB_ADDRESS, 26, 38, FONT_BOLD, 18, "#dcecff", gravity="NorthEast")
    return c


# ----------------------------------------------------------------------------------------------------
# File formats.


def write_bmp24(path, width, height, rgb):
    """An uncompressed 24-bit BMP: bottom-up rows of blue, green, red, each padded to 4 bytes."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray(rgb[y * width * 3 : (y + 1) * width * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]
        rows.append(bytes(row) + bytes(stride - width * 3))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def save_bitmap(canvas, path, png_dir, work):
    w, h = canvas.width, canvas.height
    flat = os.path.join(work, os.path.basename(path) + ".png")
    canvas.args += ["-background", "#dde0e5", "-alpha", "remove", "-alpha", "off"]
    canvas.save(flat)
    write_bmp24(path, w, h, read_pixels(flat, w, h, "rgb"))
    if png_dir:
        shutil.copy(flat, os.path.join(png_dir, os.path.splitext(os.path.basename(path))[0] + ".png"))


# At 16x16 a shrunk drawing turns to mush: the small icon is drawn pixel by pixel instead, the same
# cube with one-pixel joints. '.' transparent, 'o' outline and joints, 'j' joints on the lit top,
# 'T' top faces, 'L' left faces, 'R' right faces.
CUBE_COLOURS = {"o": "#0b2f66", "j": "#3f86d6", "T": "#8fd0ff", "L": "#2f86e0", "R": "#1654a8"}


def small_cube_pixels():
    spans = {0: (6, 9), 1: (4, 11), 2: (2, 13), 13: (2, 13), 14: (4, 11), 15: (6, 9)}
    left_half = {(6, 0), (7, 0), (4, 1), (5, 1), (2, 2), (3, 2), (0, 3), (1, 3)}  # upper edge
    left_half |= {(0, y) for y in range(3, 13)}
    left_half |= {(4, y) for y in range(7, 14)}  # upright joint of the left face
    left_half |= {(1, 8), (2, 8), (3, 9), (4, 9), (5, 10), (6, 10), (7, 11)}  # level joint of the left face
    top_joint = set()
    for i in range(4):
        left_half |= {(2 * i, 12 + i), (2 * i + 1, 12 + i)}  # lower edge
        left_half |= {(2 * i, 4 + i), (2 * i + 1, 4 + i)}  # foot of the top face
        top_joint |= {(4 + 2 * i, 2 + i), (5 + 2 * i, 2 + i)}
    outline = left_half | {(15 - x, y) for x, y in left_half}
    top_joint |= {(15 - x, y) for x, y in top_joint}
    rows = []
    for y in range(16):
        low, high = spans.get(y, (0, 15))
        row = ""
        for x in range(16):
            if not low <= x <= high:
                row += "."
            elif (x, y) in top_joint:
                row += "j"
            elif (x, y) in outline:
                row += "o"
            elif y < 4 + min(x, 15 - x) // 2:
                row += "T"
            else:
                row += "L" if x <= 7 else "R"
        rows.append(row)
    return rows


def icon_art(work, size):
    art = os.path.join(work, f"icon{size}.png")
    if os.path.exists(art):
        return art
    if size == 16:
        rgba = bytearray()
        for row in small_cube_pixels():
            for ch in row:
                rgba += bytes(4) if ch == "." else bytes(hex_rgb(CUBE_COLOURS[ch])) + b"\xff"
        raw = os.path.join(work, "icon16.rgba")
        with open(raw, "wb") as f:
            f.write(rgba)
        subprocess.run([CONVERT, "-size", "16x16", "-depth", "8", f"rgba:{raw}", art], check=True)
    else:
        s = OVERSAMPLE * 4
        c = Canvas(size * s, size * s)
        c.draw(cube_mvg(size * s / 2, 0.5 * s, (size - 1) * s, 1.1 * s))
        c.save(art, shrink_to=(size, size))
    return art


def icon_image(work, size, colours):
    """One icon image: a paletted DIB of 4 or 8 bits per pixel followed by its 1-bit AND mask."""
    art = icon_art(work, size)
    rgba = read_pixels(art, size, size, "rgba")
    opaque = [rgba[i * 4 + 3] >= 128 for i in range(size * size)]
    # Quantise the opaque pixels only; transparent ones take a colour of the picture so that they
    # add none, and get black (the colour the AND mask needs under a transparent pixel) afterwards.
    fill = next((rgba[i * 4 : i * 4 + 3] for i in range(size * size) if opaque[i]), b"\0\0\0")
    rgb = bytearray()
    for i in range(size * size):
        rgb += rgba[i * 4 : i * 4 + 3] if opaque[i] else fill
    raw = os.path.join(work, f"icon{size}_{colours}.rgb")
    with open(raw, "wb") as f:
        f.write(rgb)
    quantised = subprocess.run(
        [CONVERT, "-size", f"{size}x{size}", "-depth", "8", f"rgb:{raw}", "+dither", "-colors",
         str(colours - 1), "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout  # fmt: skip
    palette = [b"\0\0\0"]
    indices = []
    for i in range(size * size):
        colour = quantised[i * 3 : i * 3 + 3] if opaque[i] else b"\0\0\0"
        if colour not in palette:
            palette.append(colour)
        indices.append(palette.index(colour))
    if len(palette) > colours:
        sys.exit(f"icon {size}x{size}: {len(palette)} colours do not fit in {colours}")
    palette += [b"\0\0\0"] * (colours - len(palette))
    bits = 4 if colours == 16 else 8
    xor_stride = ((size * bits + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor_rows, and_rows = [], []
    for y in range(size - 1, -1, -1):
        row = indices[y * size : (y + 1) * size]
        if bits == 4:
            packed = bytes((row[x] << 4) | row[x + 1] for x in range(0, size, 2))
        else:
            packed = bytes(row)
        xor_rows.append(packed + bytes(xor_stride - len(packed)))
        mask = bytearray(and_stride)
        for x in range(size):
            if not opaque[y * size + x]:
                mask[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(bytes(mask))
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                       xor_stride * size + and_stride * size, 0, 0, colours, 0)  # fmt: skip
    table = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)
    return bits, colours, info + table + b"".join(xor_rows) + b"".join(and_rows)


def write_icon(path, work, png_dir):
    # The order of the images in the file is the order of the icon's images in the resources.
    images = [(16, 16), (16, 256), (32, 16), (32, 256)]
    blobs = [(size, *icon_image(work, size, colours)) for size, colours in images]
    offset = 6 + 16 * len(blobs)
    directory, data = b"", b""
    for size, bits, colours, blob in blobs:
        # An entry's colour count is 0 for 256 colours or more.
        directory += struct.pack("<BBBBHHII", size, size, colours % 256, 0, 1, bits, len(blob),
                                 offset + len(data))  # fmt: skip
        data += blob
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(blobs)) + directory + data)
    if png_dir:
        for size in (16, 32):
            subprocess.run([CONVERT, os.path.join(work, f"icon{size}.png"), "-background", "#dde0e5",
                            "-alpha", "remove", "-scale", "800%", os.path.join(png_dir, f"icon{size}.png")],
                           check=True)  # fmt: skip


# ----------------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output_dir")
    parser.add_argument("--png", action="store_true", help="also write a PNG of every image")
    parser.add_argument("--convert", default="convert", help="ImageMagick's convert")
    args = parser.parse_args()
    global CONVERT
    CONVERT = args.convert
    for font in (FONT_BOLD, FONT_ITALIC):
        if not os.path.exists(font):
            sys.exit(f"{font} is missing: run tools/bootstrap")
    os.makedirs(args.output_dir, exist_ok=True)
    png_dir = os.path.join(args.output_dir, "png") if args.png else None
    if png_dir:
        os.makedirs(png_dir, exist_ok=True)
    out = lambda name: os.path.join(args.output_dir, name)
    with tempfile.TemporaryDirectory() as work:
        save_bitmap(draw_background(work), out("background.bmp"), png_dir, work)
        # Every face at 100 %, and drawn again at 150 % and 200 % for high DPI (NAME_150.bmp, NAME_200.bmp).
        for scale, suffix in FACE_SCALES:
            for name, picture, caption in FACES:
                for active, state in ((True, "active"), (False, "inactive")):
                    face = draw_face(work, name, picture, caption, active, scale)
                    save_bitmap(face, out(f"{name}_{state}{suffix}.bmp"), png_dir, work)
            for name, symbol, word in (("about", about_symbol, "About"), ("quit", exit_symbol, "Exit")):
                face = draw_small_face(work, name, symbol, word, scale)
                save_bitmap(face, out(f"{name}{suffix}.bmp"), png_dir, work)
        write_icon(out("torvik.ico"), work, png_dir)


if __name__ == "__main__":
    main()
