#!/usr/bin/env python3
"""Converts the sample song to ASS with sonvex-convert and has libass draw it
(FFmpeg's subtitles filter) at moments before, inside and after one word of
each singer. In each row of three frames the share of the text drawn in the
singer's colour must grow, that colour must be there and no other singer's,
and the three singers must stand on three lines of the screen, the male
voice lowest.

    check-ass-render.py CONVERT SONG SCRATCH
"""
import os
import subprocess
import sys

WIDTH, HEIGHT = 640, 360
# The sung colours of the styles (RGB), and the white of text still to sing.
COLOURS = {"male": (0x30, 0xA0, 0xFF), "female": (0xFF, 0x40, 0xC0), "chorus": (0xFF, 0xC8, 0x00)}
WHITE = (0xFF, 0xFF, 0xFF)
# Per singer, in ms: before, inside and after one of its words in the sample
# ("does" 7.4 to 7.8 s, "the" 9.0 to 9.3 s, "boat" 16.6 to 17.0 s).
MOMENTS = {"male": (7350, 7600, 7850), "female": (8950, 9150, 9350), "chorus": (16550, 16800, 17050)}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def near(pixel, colour):
    return sum((a - b) ** 2 for a, b in zip(pixel, colour)) < 40 ** 2 * 3


def census(frame):
    """Per colour, its pixels' count and the rows it spans."""
    found = {name: [0, HEIGHT, -1] for name in list(COLOURS) + ["white"]}
    for row in range(HEIGHT):
        line = frame[row * WIDTH * 3:(row + 1) * WIDTH * 3]
        for x in range(0, WIDTH * 3, 3):
            pixel = line[x:x + 3]
            if max(pixel) < 0x30:
                continue
            for name, colour in list(COLOURS.items()) + [("white", WHITE)]:
                if near(pixel, colour):
                    entry = found[name]
                    entry[0] += 1
                    entry[1] = min(entry[1], row)
                    entry[2] = max(entry[2], row)
    return found


def main():
    convert, song, scratch = sys.argv[1:4]
    os.makedirs(scratch, exist_ok=True)
    ass = os.path.join(scratch, "render.ass")
    if subprocess.run([convert, song, "--to", "ass", "-o", ass]).returncode != 0:
        fail("sonvex-convert could not write " + ass)
    # One frame per 10 ms; the frames wanted are selected before libass draws them.
    moments = [ms for singer in COLOURS for ms in MOMENTS[singer]]
    select = "+".join("eq(n\\,%d)" % (ms // 10) for ms in moments)
    last = max(moments) // 1000 + 1
    run = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                          "color=c=black:s=%dx%d:r=100:d=%d" % (WIDTH, HEIGHT, last),
                          "-vf", "select='%s',subtitles=%s" % (select, ass), "-vsync", "0",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True)
    if run.returncode != 0:
        fail("ffmpeg could not draw %s: %s" % (ass, run.stderr.decode()))
    size = WIDTH * HEIGHT * 3
    if len(run.stdout) != size * len(moments):
        fail("ffmpeg drew %d bytes, expected %d frames" % (len(run.stdout), len(moments)))
    frames = [census(run.stdout[i * size:(i + 1) * size]) for i in range(len(moments))]

    spans = {}
    for index, singer in enumerate(COLOURS):
        row = frames[index * 3:index * 3 + 3]
        shares = []
        for ms, found in zip(MOMENTS[singer], row):
            sung, white = found[singer][0], found["white"][0]
            others = [name for name in COLOURS if name != singer and found[name][0] > 20]
            if others:
                fail("at %d ms the %s part is drawn in the colour of %s" % (ms, singer, others))
            if sung + white < 200:
                fail("at %d ms there is no %s text to see" % (ms, singer))
            shares.append(sung / (sung + white))
        print("%-6s highlighted share %s" % (singer, ", ".join("%.3f" % s for s in shares)))
        if not shares[0] < shares[1] < shares[2]:
            fail("the %s highlight does not grow across its word: %s" % (singer, shares))
        if row[2][singer][0] < 50:
            fail("the %s colour does not appear where the %s voice sings" % (singer, singer))
        found = row[1]
        spans[singer] = (min(found[singer][1], found["white"][1]), max(found[singer][2], found["white"][2]))
    print("rows of the text: %s" % spans)
    if not spans["chorus"][1] < spans["female"][0] or not spans["female"][1] < spans["male"][0]:
        fail("the singers do not stand on lines of their own: %s" % spans)


main()
