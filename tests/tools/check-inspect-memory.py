#!/usr/bin/env python3
"""What sonvex-inspect costs beyond the store: files of odd shapes (a line of
one byte repeated, no timed line, one word, 10^5 word-timed lines that say
nothing, as many that each end in an untagged word, every time given twice, a
1 MB line, a line of 10^5 time tags that each get a diagnostic) give their
text, JSON and SVG reports within 4x the file of address space (and 64 bytes
a time tag that gets a diagnostic) beyond the store's own bound (4x the file
and 64 bytes a time tag), in time linear in the file (a long line's columns
are counted once): the inspector keeps no
table with an entry for every line, and a diagnostic costs a few bytes, its
message made only as the report is written.

    check-inspect-memory.py INSPECT SCRATCH [--no-memory-limits]

--no-memory-limits only runs each shape (with fewer lines), for
builds whose sanitizers reserve more address space than any file needs.
"""
import os
import shutil
import sys

import address_space
from address_space import SHAPES, limit_for


def main():
    inspect, scratch = sys.argv[1:3]
    limited = "--no-memory-limits" not in sys.argv
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    small = os.path.join(scratch, "small.lrc")
    with open(small, "wb") as out:
        out.write(b"[00:00.00]a\n")
    svg = os.path.join(scratch, "timeline.svg")
    forms = {"text": [], "JSON": ["--json"], "SVG": ["--svg", svg]}
    base = address_space.base([inspect, small]) if limited else 0
    # Under the sanitizers, which only see that every shape runs, fewer lines do.
    lines, timed = (1500000, 100000) if limited else (20000, 5000)
    shapes = {
        "%d lines of one byte" % lines: b"a\n" * lines,
        # Every line's last word closed: each line is one that says nothing.
        "%d closed lines" % timed: b"".join(
            b"[%02d:%02d.%02d]<%02d:%02d.%02d>la <%02d:%02d.%02d>la<%02d:%02d.%02d>\n"
            % ((i // 6000, i // 100 % 60, i % 100) * 4) for i in range(timed)),
        # Every time given twice, as a file with a translation gives it: a
        # diagnostic on every other line.
        "%d lines, each time twice" % timed: b"".join(
            b"[%02d:%02d.%02d]la la la la la la\n" % (i // 12000, i // 200 % 60, i // 2 % 100)
            for i in range(timed)),
    }
    # The converter's 10^5 lines leave each last word untagged: a diagnostic a line.
    shapes = {name: (data, 0) for name, data in shapes.items()}
    shapes.update({name: (data, 0) for name, data in SHAPES.items()})
    # One line of time tags, each with a diagnostic: its time given again, or
    # out of order (the columns asked from the line's end back to its start).
    shapes["a line of %d tags of one time" % timed] = (b"[1]" * timed + b"\n", timed)
    shapes["a line of %d tags, the times falling" % timed] = (
        b"".join(b"[%d]" % (timed - i) for i in range(timed)) + b"la\n", timed)
    failed = False
    for name, (data, tags) in shapes.items():
        path = os.path.join(scratch, "shape.lrc")
        with open(path, "wb") as out:
            out.write(data)
        # A time tag that gets a diagnostic costs the inspector its diagnostic
        # (32 bytes) and its time's entry (12) beside the store's 64: a tool's
        # allowance of 64 bytes a tag, as the store's.
        limit = limit_for(base, data, 2 * tags) if limited else None
        passed = True
        for form, options in forms.items():
            command = [inspect] + options + [path]
            code = (address_space.status_within(command, limit) if limited
                    else address_space.run(command).returncode)
            if code != 0:
                print("FAIL: %s, %s report, within %s bytes of address space (%d for a small"
                      " file): exit %d" % (name, form, limit, base, code))
                passed = False
        failed = failed or not passed
        if limited and passed:
            print("ok   %s: inspected within %d bytes more than a small file" % (name, limit - base))
    sys.exit(1 if failed else 0)


main()
