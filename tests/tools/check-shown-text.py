#!/usr/bin/env python3
"""Shows one line of text in a named code page through the player and the
inspector, and checks that both read its characters where Sonvex's decoder
does (GB18030, which it does not know, by the tools' own rule): the player's
frame at half the line, the highlight between two characters; the
inspector's text of the part; and the column of a singer marker after it.

    check-shown-text.py PLAYER INSPECT SCRATCH NAME CODEPAGE TEXT PLAYED INSPECTED COLUMN

TEXT is the line's text, <XX> a byte in hex. The file holds it from 1 s to
5 s, followed by the marker {X}, which names no singer.
"""
import os
import re
import subprocess
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(command):
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        fail("%s exited with %d: %s" % (command[0], done.returncode, done.stderr.decode()))
    return done.stdout.decode("utf-8", errors="replace").splitlines()


def main():
    player, inspect, scratch, name, code_page, text, played, inspected, column = sys.argv[1:10]
    os.makedirs(scratch, exist_ok=True)
    path = os.path.join(scratch, name + ".lrc")
    raw = re.sub(rb"<([0-9A-Fa-f]{2})>", lambda byte: bytes([int(byte.group(1), 16)]),
                 text.encode("utf-8"))
    with open(path, "wb") as lrc:
        lrc.write(b"[00:01.00]" + raw + b"{X}\n[00:05.00]\n")

    frame = run([player, "--codepage", code_page, "--no-color", "--at", "3000", path])
    row = [line for line in frame if line.startswith("> part 1 ")]
    if len(row) != 1 or not row[0].endswith("50%  " + played):
        fail("the player's row is %r, expected one ending in %r" % (row, "50%  " + played))

    report = run([inspect, "--codepage", code_page, path])
    part = [line for line in report if line.startswith("    part 1, ")]
    if len(part) != 1 or not part[0].endswith(': "%s"' % inspected):
        fail("the inspector's part is %r, expected the text %r" % (part, inspected))
    place = "  line 1, column %s, 00:01.000: warning (unknown-singer-marker)" % column
    if not any(line.startswith(place) for line in report):
        fail("the inspector puts no marker at column %s:\n%s" % (column, "\n".join(report)))


main()
