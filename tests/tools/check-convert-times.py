#!/usr/bin/env python3
"""The converter's times against the library's:

- offset: every time sonvex-convert writes for a file with [offset:N] (cue
  starts and ends, events, word timestamps) is N ms earlier than for the same
  file without its offset tag, and N + 500 ms earlier with --shift 500;
- lrc: --to lrc of each file loads back, as sonvex-inspect reports the load
  in UTF-8 text (--utf8, as the converter reads it: UTF-16 and GBK files
  decoded), into the same ID tags, timed texts (times and texts) and other
  texts of each time (a translation), and with --apply-offset into the same
  lines, each time moved by the offset (one moved before 0 at 0).

    check-convert-times.py CONVERT INSPECT SCRATCH offset FILE.lrc
    check-convert-times.py CONVERT INSPECT SCRATCH lrc FILE...
"""
import json
import os
import re
import subprocess
import sys

TIME = re.compile(r"(\d+):(\d\d):(\d\d)[.,](\d+)")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def convert(tool, lrc, out, *options):
    run = subprocess.run([tool, lrc, "-o", out] + list(options), capture_output=True, text=True)
    if run.returncode != 0:
        fail("sonvex-convert %s %s: exit status %d (%s)" % (lrc, " ".join(options), run.returncode,
                                                            run.stderr.strip()))
    with open(out, encoding="utf-8") as text:
        return text.read()


def times(text):
    """Every time of a subtitle text, in ms, in order."""
    found = []
    for match in TIME.finditer(text):
        hours, minutes, seconds, fraction = match.groups()
        unit = 10 if len(fraction) == 2 else 1
        found.append(((int(hours) * 60 + int(minutes)) * 60 + int(seconds)) * 1000 + int(fraction) * unit)
    return found


def check_offset(tool, scratch, lrc):
    with open(lrc, "rb") as source:
        content = source.read()
    match = re.search(rb"\[offset:(-?\d+)\]\r?\n?", content)
    offset = int(match.group(1))
    plain = os.path.join(scratch, "without-offset.lrc")
    with open(plain, "wb") as target:
        target.write(content.replace(match.group(0), b""))
    for form in ("srt", "vtt", "ass"):
        out = os.path.join(scratch, "times." + form)
        base = times(convert(tool, plain, out, "--to", form))
        for shift, earlier in ((0, offset), (500, offset + 500)):
            moved = times(convert(tool, lrc, out, "--to", form, "--shift", str(shift)))
            if len(moved) != len(base) or not base:
                fail("%s --shift %d: %d times, without the offset %d" % (form, shift, len(moved), len(base)))
            wrong = [(a, b) for a, b in zip(base, moved) if a - b != earlier]
            if wrong:
                fail("%s --shift %d: times not %d ms earlier: %s" % (form, shift, earlier, wrong[:5]))
            print("ok   %s --shift %d: %d times, each %d ms earlier" % (form, shift, len(base), earlier))


def report(inspect, lrc):
    run = subprocess.run([inspect, "--json", "--utf8", lrc], capture_output=True)
    return json.loads(run.stdout)


def lines_moved(lines, move):
    """The lines' starts, parts and words, moved by move ms; a time moved before 0 is at 0."""
    def at(time):
        return max(time + move, 0) if move else time
    return [(at(line["start"]), [(part["role"], part["text"],
                                  [(at(word["time"]), word["text"]) for word in part["words"]])
                                 for part in line["parts"]]) for line in lines]


def check_lrc(tool, inspect, scratch, files):
    for lrc in files:
        before = report(inspect, lrc)
        if not before["loaded"] or not before["timedTexts"]:
            continue
        out = os.path.join(scratch, "normal.lrc")
        convert(tool, lrc, out, "--to", "lrc")
        after = report(inspect, out)
        for table in ("idTags", "timedTexts"):
            wanted = [{k: v for k, v in entry.items() if k != "line"} for entry in before[table]]
            got = [{k: v for k, v in entry.items() if k != "line"} for entry in after[table]]
            if wanted != got:
                difference = [(a, b) for a, b in zip(wanted, got) if a != b][:3]
                fail("%s --to lrc: the %s differ: %s" % (lrc, table, difference or (len(wanted), len(got))))
        others = [line["otherTexts"] for line in before["lines"]]
        if others != [line["otherTexts"] for line in after["lines"]]:
            fail("%s --to lrc: the other texts of the times differ" % lrc)
        # The store reads the offset; an applied one moves every time by it.
        offset = before["offset"]
        convert(tool, lrc, out, "--to", "lrc", "--apply-offset")
        applied = report(inspect, out)
        if lines_moved(before["lines"], -offset) != lines_moved(applied["lines"], 0):
            fail("%s --to lrc --apply-offset: the lines are not the file's moved by its offset %d"
                 % (lrc, offset))
        if applied["offset"] != 0:
            fail("%s --to lrc --apply-offset: the output keeps an offset of %d" % (lrc, applied["offset"]))
        print("ok   %s (%s): loads back the same, and moved by its offset %d"
              % (os.path.basename(lrc), before["encoding"]["name"], offset))


def main():
    tool, inspect, scratch, what = sys.argv[1:5]
    os.makedirs(scratch, exist_ok=True)
    if what == "offset":
        check_offset(tool, scratch, sys.argv[5])
    else:
        check_lrc(tool, inspect, scratch, sys.argv[5:])


main()
