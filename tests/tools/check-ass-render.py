#!/usr/bin/env python3
"""Converts songs to ASS with sonvex-convert and has libass draw them
(FFmpeg's subtitles filter), looking at the upper of the two karaoke rows:

- the sample's duet line shows both singers' colours at once;
- corpus 019's last word, after the line's last word tag, is drawn while it
  is sung and swept from none to all of it: the share of the row in the
  singer's colour grows at three moments inside the word, from what it was
  before the word to all of the row after it;
- a line of corpus 008 without word tags is shown still: white before it is
  sung, wholly in the singer's colour in the middle of its time.

    check-ass-render.py CONVERT SAMPLE SCRATCH [CORPUS]

Without a corpus only the sample's duet is drawn.
"""
import os
import subprocess
import sys

WIDTH, HEIGHT = 640, 360
# The sung colours of the styles (RGB), and the white of text still to sing.
COLOURS = {"male": (0x30, 0xA0, 0xFF), "female": (0xFF, 0x40, 0xC0), "chorus": (0xFF, 0xC8, 0x00)}
WHITE = (0xFF, 0xFF, 0xFF)
# The rows stand 40 and 118 of 720 above the bottom, in text of size 52: the
# upper row's text lies above this pixel row, the lower one's below it.
SPLIT = 307


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def near(pixel, colour):
    return sum((a - b) ** 2 for a, b in zip(pixel, colour)) < 40 ** 2 * 3


def census(frame):
    """Per colour, its pixels' count in the upper row."""
    found = {name: 0 for name in list(COLOURS) + ["white"]}
    for row in range(SPLIT):
        line = frame[row * WIDTH * 3:(row + 1) * WIDTH * 3]
        for x in range(0, WIDTH * 3, 3):
            pixel = line[x:x + 3]
            if max(pixel) < 0x30:
                continue
            for name, colour in list(COLOURS.items()) + [("white", WHITE)]:
                if near(pixel, colour):
                    found[name] += 1
    return found


def draw(convert, song, scratch, moments, options=()):
    """The upper row's census at each moment (ms) of the song's ASS."""
    ass = os.path.join(scratch, os.path.basename(song) + ".ass")
    if subprocess.run([convert, song, "--to", "ass", "-o", ass] + list(options),
                      capture_output=True).returncode != 0:
        fail("sonvex-convert could not write " + ass)
    # One frame per 10 ms; the frames wanted are selected before libass draws them.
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
    return [census(run.stdout[i * size:(i + 1) * size]) for i in range(len(moments))]


def share(found, singer):
    sung, white = found[singer], found["white"]
    return sung / (sung + white) if sung + white else 0.0


def check_duet(convert, sample, scratch):
    # The sample's duet line: "Past" (female) is being sung at 9.15 s, after
    # the male half.
    found = draw(convert, sample, scratch, (9150,))[0]
    print("the duet at 9.15 s: %s" % found)
    if found["male"] < 100 or found["female"] < 100:
        fail("the duet line does not show both singers' colours at once: %s" % found)


def check_last_word_swept(convert, corpus, scratch):
    # 019: "<00:16.760> magic" ends the line; held 800 ms, it is sung until 17.56 s.
    moments = (16700, 16960, 17160, 17360, 17660)
    frames = draw(convert, os.path.join(corpus, "019-utf8-enhanced-word-tags-ms3.lrc"), scratch,
                  moments, ["--hold", "800"])
    shares = [share(found, "male") for found in frames]
    print("019's last word: highlighted share %s" % ", ".join("%.3f" % s for s in shares))
    for ms, found in zip(moments, frames):
        if found["male"] + found["white"] < 200:
            fail("at %d ms the line of 019's last word is not drawn" % ms)
    if not all(a < b for a, b in zip(shares, shares[1:])):
        fail("019's last word is not swept across its time: %s" % shares)
    if shares[-1] < 0.98:
        fail("019's last word is not all highlighted once it is sung: %s" % shares)


def check_plain_line_still(convert, corpus, scratch):
    # 008's first line, without word tags, is sung from 27.54 s (for 5 s).
    frames = draw(convert, os.path.join(corpus, "008-utf8-japanese-ms3.lrc"), scratch, (27300, 30000))
    print("008's plain line before and while it is sung: %s" % frames)
    before, during = frames
    if before["white"] < 100 or before["male"] > 20:
        fail("008's plain line is not shown white before it is sung: %s" % before)
    if during["male"] < 100 or during["white"] > 20:
        fail("008's plain line is partly swept in the middle of its time: %s" % during)


def main():
    convert, sample, scratch = sys.argv[1:4]
    os.makedirs(scratch, exist_ok=True)
    check_duet(convert, sample, scratch)
    if len(sys.argv) > 4:
        corpus = sys.argv[4]
        check_last_word_swept(convert, corpus, scratch)
        check_plain_line_still(convert, corpus, scratch)


main()
