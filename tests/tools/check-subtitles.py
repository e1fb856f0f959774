#!/usr/bin/env python3
"""Converts LRC files with sonvex-convert to ASS, WebVTT and SRT and reads
every result with FFmpeg, as players and editors read them: one cue per
line that has text, as many as sonvex-inspect finds reading the file as the
converter does (in UTF-8 text), each of a positive length and none before 0;
in ASS one event more for each line with other texts (a translation) to show
under it. A file
without timed lyrics gives exit status 2 and no file; a file whose load
fails gives 1 and no file. One ffmpeg run reads all the results.

    check-subtitles.py CONVERT INSPECT SCRATCH [--times EXPECTED] FILE...

With --times, EXPECTED names a file of the cue times of the first FILE, one
cue a line: "start end" in milliseconds, the SRT cues first (while each line
is sung), then "vtt" and the WebVTT cues (from when each line appears), then
"events" and the ASS events (from when each line appears until it goes).
"""
import json
import os
import subprocess
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def blank(text):
    return text.strip(" \t") == ""


def shown_others(line):
    """The other texts of a line that a cue shows: not blank, not the line's own."""
    own = " ".join(part["text"] for part in line["parts"])
    return [other["text"] for other in line["otherTexts"]
            if not blank(other["text"]) and other["text"] != own]


def expected_counts(inspect, lrc):
    """(cues, ASS events, loaded): the lines with a text, those with other
    texts too, whether the load works."""
    report = json.loads(subprocess.run([inspect, "--json", "--utf8", lrc], capture_output=True).stdout)
    cues = [([[part["role"], part["end"], part["words"]] for part in line["parts"]
              if part["words"] and not blank(part["text"])], shown_others(line))
            for line in report["lines"]]
    # A text under several time tags, timed by its word tags, is one cue.
    distinct = {json.dumps(cue) for cue in cues if cue[0]}
    events = len(distinct) + sum(1 for cue in distinct if json.loads(cue)[1])
    return len(distinct), events, report["loaded"]


def read_all(paths):
    """Per path, the (start, end) of every cue FFmpeg reads from it, in milliseconds."""
    command = ["ffmpeg", "-v", "error"]
    for path in paths:
        command += ["-i", path]
    for index in range(len(paths)):
        command += ["-map", str(index)]
    run = subprocess.run(command + ["-c", "copy", "-f", "framecrc", "-"], capture_output=True, text=True)
    if run.returncode != 0:
        fail("ffmpeg cannot read the subtitles: " + run.stderr)
    timebases = {}
    cues = {index: [] for index in range(len(paths))}
    for line in run.stdout.splitlines():
        if line.startswith("#tb "):
            stream, base = line[4:].split(":")
            numerator, denominator = base.split("/")
            timebases[int(stream)] = (int(numerator), int(denominator))
        elif not line.startswith("#"):
            stream, _, pts, duration = (int(field) for field in line.split(",")[:4])
            numerator, denominator = timebases[stream]
            start = pts * 1000 * numerator // denominator
            cues[stream].append((start, start + duration * 1000 * numerator // denominator))
    return [cues[index] for index in range(len(paths))]


def main():
    convert, inspect, scratch = sys.argv[1:4]
    files = sys.argv[4:]
    expected_times = None
    if files[:1] == ["--times"]:
        with open(files[1]) as times:
            srt, rest = times.read().split("vtt\n")
            vtt, ass = rest.split("events\n")
            expected_times = {"srt": srt, "vtt": vtt, "ass": ass}
        files = files[2:]
    os.makedirs(scratch, exist_ok=True)
    made = []  # (file, its format, cues expected, whether its times are known)
    for index, lrc in enumerate(files):
        cues, events, loaded = expected_counts(inspect, lrc)
        name = os.path.splitext(os.path.basename(lrc))[0]
        for form in ("ass", "vtt", "srt"):
            out = os.path.join(scratch, "%s.%s" % (name, form))
            if os.path.exists(out):
                os.remove(out)
            run = subprocess.run([convert, lrc, "--to", form, "-o", out], capture_output=True, text=True)
            status = 1 if not loaded else 2 if cues == 0 else 0
            if run.returncode != status:
                fail("%s --to %s: exit status %d, expected %d (%s)" % (lrc, form, run.returncode, status,
                                                                       run.stderr.strip()))
            if status != 0 and os.path.exists(out):
                fail("%s --to %s failed but left %s behind" % (lrc, form, out))
            if status == 0:
                made.append((out, form, events if form == "ass" else cues, index == 0))
        print("ok   %s: %d cues" % (os.path.basename(lrc), cues))

    for (out, form, count, timed), found in zip(made, read_all([m[0] for m in made])):
        if len(found) != count:
            fail("%s: FFmpeg reads %d cues, expected %d" % (out, len(found), count))
        for start, end in found:
            if start < 0 or end <= start:
                fail("%s: a cue from %d to %d ms" % (out, start, end))
        if timed and expected_times is not None:
            wanted = expected_times[form].split("\n")
            wanted = [tuple(int(t) for t in row.split()) for row in wanted if row.strip()]
            if sorted(found) != wanted:
                fail("%s: cues %s, expected %s" % (out, sorted(found), wanted))
    print("FFmpeg read %d files" % len(made))


main()
