#!/usr/bin/env python3
"""Plays a song in sonvex-player on pseudo-terminals 40 and 80 columns wide
(CJK text included) and checks, as a terminal would draw it, that no
character is ever written past the last column; that each part with text
shows its highlight (the '|' without colour) however long its text; that a
frame drawn in place moves up over exactly the rows of the frame before it,
which grows and shrinks with a line's other texts; and that a terminal
narrowed while the song plays gets frames of its new width.

    check-player-width.py SONG COMMAND [ARGUMENT...]

The command is the player with its options; the song is added last.
"""
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import time
import unicodedata

ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
UP = re.compile(rb"\x1b\[(\d+)A")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def set_width(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))


def columns_of(character):
    return 2 if unicodedata.east_asian_width(character) in "WF" else 1


def play(command, columns, narrow_to=None):
    """Everything the player writes, and the width of the terminal when each piece came."""
    master, slave = pty.openpty()
    set_width(slave, columns)
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                               close_fds=True)
    pieces = []
    started = time.monotonic()
    width = columns
    while True:
        if narrow_to and width != narrow_to and time.monotonic() - started > 0.4:
            width = narrow_to
            set_width(slave, width)
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                pieces.append((width, os.read(master, 65536)))
            except OSError:
                break
        elif process.poll() is not None:
            break
        if time.monotonic() - started > 20:
            process.kill()
            fail("the song did not end within 20 s")
    if process.wait() != 0:
        fail("the player ended with %d" % process.returncode)
    os.close(master)
    os.close(slave)
    return pieces


def rows(output):
    """The rows the terminal is given, as text without escape sequences."""
    text = ESCAPE.sub(b"", output).decode("utf-8", "replace").replace("\r", "")
    return text.split("\n")


def check(rows_seen, columns, what):
    for row in rows_seen:
        used = sum(columns_of(c) for c in row)
        if used > columns:
            fail("%s: a row of %d columns on a terminal of %d: %r" % (what, used, columns, row))


def check_redraws(output, what):
    """Each move up climbs the rows of the frame drawn before it, and frames of
    more than the four rows (a line's other texts) were drawn."""
    frames = UP.split(output)
    heights = set()
    for k in range(1, len(frames) - 1, 2):
        drawn = frames[k - 1].count(b"\n")
        heights.add(drawn)
        if int(frames[k]) != drawn:
            fail("%s: a redraw moves up %s rows over a frame of %d" % (what, frames[k].decode(), drawn))
    if len(heights) < 2:
        fail("%s: every frame drawn in place has %s rows" % (what, sorted(heights)))


def main():
    song = sys.argv[1]
    command = sys.argv[2:] + [song]
    for columns in (40, 80):
        for options in ([], ["--no-color"]):
            output = b"".join(piece for _, piece in play(command[:1] + options + command[1:], columns))
            seen = rows(output)
            what = "%d columns%s" % (columns, " without colour" if options else "")
            check(seen, columns, what)
            if not options:
                check_redraws(output, what)
            if options:
                parts = [row for row in seen if re.match(r"^[> ] part ", row)]
                if not parts:
                    fail("%s: no part was shown" % what)
                for row in parts:
                    if "|" not in row:
                        fail("%s: the highlight is out of view: %r" % (what, row))
                if not any("\u2026" in row for row in parts):
                    fail("%s: no long text was cut with an ellipsis" % what)
    # Narrowed from 80 to 40 columns as it plays: the last frame is 40 wide.
    pieces = play(command[:1] + ["--no-color"] + command[1:], 80, narrow_to=40)
    last = rows(b"".join(piece for width, piece in pieces if width == 40))
    frame = [row for row in last if row][-4:]
    check(frame, 40, "after narrowing to 40 columns")
    if not any(sum(columns_of(c) for c in row) > 30 for row in frame):
        fail("after narrowing to 40 columns the frame uses no more than 30: %r" % frame)


main()
