#!/usr/bin/env python3
"""Where sonvex-convert's output goes, and what it costs:

- a write that fails (a full device as stdout, a limit on file sizes for
  -o) ends with exit status 2, a message, and no file left behind;
- -o over a file keeps that file's permissions, and writes through a
  symbolic link, which stays a link;
- "-->" in an ID tag never reaches a WebVTT NOTE; repeated cues are written
  once; a line moved before 0 by --shift starts at 0, with a message;
- --to lrc spells every time so that Sonvex reads it back exactly;
- files of odd shapes (no timed line, one word, 10^5 lines, a 1 MB line)
  convert within 4x the file of memory beyond the store's own bound (4x the
  file), and 10^4 time tags before a 64 KiB text within 1 GB of address space.

    check-convert-output.py CONVERT INSPECT SCRATCH SAMPLE [--no-memory-limits]

--no-memory-limits leaves out what is measured by limits on address space,
for builds whose sanitizers reserve more of it than any file needs.
"""
import json
import os
import resource
import shutil
import subprocess
import sys

import address_space
from address_space import SHAPES, STEP, limit_for, run

failed = False


def fail(message):
    global failed
    print("FAIL: " + message)
    failed = True


def write(path, data):
    with open(path, "wb") as target:
        target.write(data)


def main():
    convert, inspect, scratch, sample = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    out = os.path.join(scratch, "out")
    os.makedirs(out)

    # ---- writes that fail ----
    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            result = run([convert, sample, "--to", "ass"], stdout=full)
        if result.returncode != 2 or b"cannot write" not in result.stderr:
            fail("stdout on a full device: exit %d, %s" % (result.returncode, result.stderr))
        else:
            print("ok   a full stdout: exit 2, " + result.stderr.decode().splitlines()[-1])
    big = os.path.join(scratch, "big.lrc")
    write(big, b"".join(b"[%02d:%02d.00]a line of some length to make the output big\n"
                        % (i // 60, i % 60) for i in range(6000)))
    target = os.path.join(out, "big.vtt")
    result = run([convert, big, "--to", "vtt", "-o", target], limit=(resource.RLIMIT_FSIZE, 65536))
    if result.returncode != 2 or b"cannot write" not in result.stderr or os.listdir(out):
        fail("-o past a file size limit: exit %d, %s, left %s" % (result.returncode, result.stderr,
                                                                   os.listdir(out)))
    else:
        print("ok   a file size limit: exit 2, nothing left")

    # ---- the file it replaces ----
    kept = os.path.join(out, "kept.srt")
    write(kept, b"old")
    os.chmod(kept, 0o600)
    run([convert, sample, "--to", "srt", "-o", kept])
    mode = os.stat(kept).st_mode & 0o777
    if mode != 0o600 or open(kept, "rb").read() == b"old":
        fail("-o over a file of mode 0600: mode %o" % mode)
    link = os.path.join(out, "link.srt")
    os.symlink("kept.srt", link)
    os.remove(kept)
    run([convert, sample, "--to", "srt", "-o", link])
    if not os.path.islink(link) or not os.path.isfile(kept) or b"Fold a paper boat" not in open(kept, "rb").read():
        fail("-o through a symbolic link: the link or its file is not as it should be")
    else:
        print("ok   -o keeps the mode of the file it replaces and writes through a link")
    # A link to a file not made yet, as an editor leaves one: the file is made, the link stays.
    dangling = os.path.join(out, "dangling.srt")
    os.symlink("made.srt", dangling)
    run([convert, sample, "--to", "srt", "-o", dangling])
    made = os.path.join(out, "made.srt")
    if not os.path.islink(dangling) or not os.path.isfile(made):
        fail("-o through a link to no file yet: the link or its file is not as it should be")
    shutil.rmtree(out)
    os.makedirs(out)

    # ---- what the text holds ----
    note = os.path.join(scratch, "note.lrc")
    write(note, b"[ti:a --->b]\n[ar:x-->]\n[00:01.00]la\n")
    text = run([convert, note, "--to", "vtt"]).stdout.decode()
    notes = text.split("\n\n")[1]
    if "-->" in notes or "a --- >b" not in notes:
        fail("a NOTE holds -->: %r" % notes)
    repeated = os.path.join(scratch, "repeated.lrc")
    write(repeated, b"".join(b"[00:%02d.%02d]" % (i // 100 % 60, i % 100) for i in range(40000))
          + b"<01:40.00>one <01:40.50>cue<01:41.00>\n")
    cues = run([convert, repeated, "--to", "srt"]).stdout.decode().count(" --> ")
    if cues != 1:
        fail("a text timed by its word tags under 40000 time tags gives %d cues" % cues)
    shifted = run([convert, sample, "--to", "srt", "--shift", "2000"])
    if b"00:00:00,000 --> 00:00:01,400" not in shifted.stdout or b"moved to 0" not in shifted.stderr:
        fail("a line moved before 0: %s" % shifted.stderr)
    print("ok   NOTE without -->, one cue for a repeated one, a line moved before 0")
    one = os.path.join(scratch, "one.lrc")
    write(one, b"[00:00.00]a\n")
    for ms in (32669, 16251, 290, 1, 59999, 6000010):
        lrc = os.path.join(scratch, "moved.lrc")
        write(lrc, run([convert, one, "--to", "lrc", "--shift", str(-ms)]).stdout)
        report = json.loads(run([inspect, "--json", lrc]).stdout)
        if [t["time"] for t in report["timedTexts"]] != [ms]:
            fail("--to lrc writes %d ms as %s, read back as %s" % (
                ms, open(lrc).read().strip(), report["timedTexts"]))
    print("ok   --to lrc times read back exactly")
    if "--no-memory-limits" in sys.argv:
        sys.exit(1 if failed else 0)

    # ---- memory ----
    # Memory as address space: the least a small file converts within, and
    # for each shape that much more than its bound.
    def status_within(path, form, limit):
        return address_space.status_within([convert, path, "--to", form], limit)
    step = STEP
    base = address_space.base([convert, one, "--to", "ass"])
    for name, data in SHAPES.items():
        status = 2 if name == "no timed line" else 0  # nothing to convert
        path = os.path.join(scratch, "shape.lrc")
        write(path, data)
        limit = limit_for(base, data)
        for form in ("ass", "vtt", "srt", "lrc"):
            code = status_within(path, form, limit)
            if code != status:
                fail("%s --to %s within %d bytes of address space (%d for a small file): exit %d,"
                     " expected %d" % (name, form, limit, base, code, status))
        print("ok   %s: converted within %d bytes more than a small file" % (name, limit - base))
    # Too little memory is a message and exit status 1.
    path = os.path.join(scratch, "shape.lrc")
    result = run([convert, path, "--to", "ass"], limit=(resource.RLIMIT_AS, base + step),
                 stdout=subprocess.DEVNULL)
    if result.returncode != 1 or b"memory" not in result.stderr:
        fail("out of memory: exit %d, %s" % (result.returncode, result.stderr))
    # 10^4 time tags before a 64 KiB text: each of its lines is written, one at a time.
    hostile = os.path.join(scratch, "hostile.lrc")
    write(hostile, b"".join(b"[%d:%02d.%02d]" % (i // 6000, i // 100 % 60, i % 100) for i in range(10000))
          + b"la " * (64 * 1024 // 3 + 1))
    result = run([convert, hostile, "--to", "srt"], limit=(resource.RLIMIT_AS, 1 << 30),
                 stdout=subprocess.DEVNULL)
    if result.returncode != 0:
        fail("10^4 tags before a 64 KiB text under 1 GB of address space: exit %d, %s" % (
            result.returncode, result.stderr))
    else:
        print("ok   10^4 tags before a 64 KiB text within 1 GB of address space")
    sys.exit(1 if failed else 0)


main()
