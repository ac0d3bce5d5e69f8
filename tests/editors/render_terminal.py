#!/usr/bin/env python3
"""Draws a terminal's screen, as `tmux capture-pane -e -p` gives it (text with
SGR escape sequences), to a PNG, cell by cell:

    render_terminal.py SCREEN.ansi OUT.png COLUMNS ROWS

Colours are xterm's: the 16 basic ones, the 6x6x6 cube and the grey ramp of
the 256, and 24-bit ones; bold, underline and reverse are drawn.
"""

import re
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
SIZE = 15
BASIC = [(0x1c, 0x1c, 0x1c), (0xcd, 0x31, 0x31), (0x0d, 0xbc, 0x79), (0xe5, 0xe5, 0x10), (0x24, 0x72, 0xc8),
         (0xbc, 0x3f, 0xbc), (0x11, 0xa8, 0xcd), (0xe5, 0xe5, 0xe5), (0x66, 0x66, 0x66), (0xf1, 0x4c, 0x4c),
         (0x23, 0xd1, 0x8b), (0xf5, 0xf5, 0x43), (0x3b, 0x8e, 0xea), (0xd6, 0x70, 0xd6), (0x29, 0xb8, 0xdb),
         (0xff, 0xff, 0xff)]
FOREGROUND, BACKGROUND = (0xd4, 0xd4, 0xd4), (0x1e, 0x1e, 0x1e)


def colour(n):
    if n < 16:
        return BASIC[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    grey = 8 + 10 * (n - 232)
    return (grey, grey, grey)


def apply(codes, state):
    codes = codes or [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.update(fg=None, bg=None, bold=False, underline=False, reverse=False)
        elif c == 1:
            state["bold"] = True
        elif c == 22:
            state["bold"] = False
        elif c == 4:
            state["underline"] = True
        elif c == 24:
            state["underline"] = False
        elif c == 7:
            state["reverse"] = True
        elif c == 27:
            state["reverse"] = False
        elif 30 <= c <= 37:
            state["fg"] = colour(c - 30)
        elif 90 <= c <= 97:
            state["fg"] = colour(c - 90 + 8)
        elif 40 <= c <= 47:
            state["bg"] = colour(c - 40)
        elif 100 <= c <= 107:
            state["bg"] = colour(c - 100 + 8)
        elif c == 39:
            state["fg"] = None
        elif c == 49:
            state["bg"] = None
        elif c in (38, 48) and i + 1 < len(codes):
            key = "fg" if c == 38 else "bg"
            if codes[i + 1] == 5 and i + 2 < len(codes):
                state[key] = colour(codes[i + 2])
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                state[key] = tuple(codes[i + 2:i + 5])
                i += 4
        i += 1


def cells(text, columns, rows):
    screen = []
    state = dict(fg=None, bg=None, bold=False, underline=False, reverse=False)
    for line in text.split("\n")[:rows]:
        row = []
        for token in re.split(r"(\x1b\[[0-9;:]*m)", line):
            if token.startswith("\x1b["):
                apply([int(x) for x in re.split("[;:]", token[2:-1]) if x], state)
            else:
                row += [(ch, dict(state)) for ch in token]
        screen.append(row[:columns])
    while len(screen) < rows:
        screen.append([])
    return screen


def main():
    source, out, columns, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(source, encoding="utf-8") as f:
        screen = cells(f.read(), columns, rows)
    regular, bold = ImageFont.truetype(FONT, SIZE), ImageFont.truetype(BOLD, SIZE)
    left, top, right, bottom = regular.getbbox("M")
    width, height = int(regular.getlength("M")), int(SIZE * 1.35)
    margin = 10
    image = Image.new("RGB", (columns * width + 2 * margin, rows * height + 2 * margin), BACKGROUND)
    draw = ImageDraw.Draw(image)
    for y, row in enumerate(screen):
        for x, (ch, state) in enumerate(row):
            fg, bg = state["fg"] or FOREGROUND, state["bg"] or BACKGROUND
            if state["reverse"]:
                fg, bg = bg, fg
            px, py = margin + x * width, margin + y * height
            if bg != BACKGROUND:
                draw.rectangle([px, py, px + width - 1, py + height - 1], fill=bg)
            if ch != " ":
                draw.text((px, py + (height - SIZE) // 2 - 1), ch, font=bold if state["bold"] else regular, fill=fg)
            if state["underline"]:
                draw.line([px, py + height - 3, px + width - 1, py + height - 3], fill=fg)
    image.save(out, optimize=True)


if __name__ == "__main__":
    main()
