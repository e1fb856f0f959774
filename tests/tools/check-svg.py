#!/usr/bin/env python3
"""Draws a file's timeline with sonvex-inspect --svg and checks the picture:
well-formed, of the fixed width whatever the song's length, one bar group
per part that has a text (none for blank lines), each bar from its part's
first word, labels that stay inside their bars and never overlap, and that
rsvg-convert renders it.

    check-svg.py INSPECT FILE SCRATCH
"""
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
WIDTH = 900.0  # every timeline has this width: long songs wrap into rows


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    inspect, lrc, scratch = sys.argv[1:4]
    os.makedirs(scratch, exist_ok=True)
    name = os.path.splitext(os.path.basename(lrc))[0]
    svg_path = os.path.join(scratch, name + ".svg")
    if os.path.exists(svg_path):
        os.remove(svg_path)
    run = subprocess.run([inspect, "--json", "--svg", svg_path, lrc], capture_output=True)
    if run.returncode not in (0, 1):
        fail("sonvex-inspect exited with %d: %s" % (run.returncode, run.stderr.decode()))
    report = json.loads(run.stdout)
    root = ElementTree.parse(svg_path).getroot()

    if float(root.get("width")) != WIDTH:
        fail("the picture is %s pixels wide, not %s" % (root.get("width"), WIDTH))

    # The parts that are sung: every part whose text is more than spaces.
    sung = [part for line in report["lines"] for part in line["parts"]
            if part["text"].strip(" \t") != ""]
    groups = [g for g in root.findall(SVG + "g") if g.get("class") != "labels"]
    if len(groups) != len(sung):
        fail("%d bar groups, but %d parts with a text" % (len(groups), len(sung)))

    labels = []
    drawn = root.find(SVG + "g[@class='labels']")
    for part, group in zip(sung, groups):
        title = group.find(SVG + "title").text
        match = re.match(r"part (\d+), \w+, (-?\d+):(\d+)\.(\d+) to ", title)
        if not match or int(match.group(1)) != part["number"]:
            fail("the bar of part %d is titled '%s'" % (part["number"], title))
        start = int(match.group(2)) * 60000 + int(match.group(3)) * 1000 + int(match.group(4))
        first = part["words"][0]["time"] if part["words"] else None
        if first is not None and start != first:
            fail("the bar of part %d starts at %d ms, its first word at %d" % (part["number"], start, first))
        rects = group.findall(SVG + "rect")
        tag = "part%d" % part["number"]
        for label in drawn.findall(SVG + "text"):
            if tag not in label.get("class").split():
                continue
            x, y = float(label.get("x")), float(label.get("y"))
            length = float(label.get("textLength"))
            inside = [r for r in rects if float(r.get("y")) <= y <= float(r.get("y")) + float(r.get("height"))
                      and float(r.get("x")) <= x and x + length <= float(r.get("x")) + float(r.get("width")) + 0.05]
            if not inside:
                fail("the label '%s' of part %d leaves its bar" % (label.text, part["number"]))
            labels.append((y, x, length, label.text))

    # Labels in one lane of one row stand one after the other.
    labels.sort()
    for (y1, x1, length1, text1), (y2, x2, _, text2) in zip(labels, labels[1:]):
        if y1 == y2 and x1 + length1 > x2 + 0.05:
            fail("the labels '%s' and '%s' overlap" % (text1, text2))

    png = svg_path[:-4] + ".png"
    render = subprocess.run(["rsvg-convert", "-o", png, svg_path], capture_output=True)
    if render.returncode != 0 or os.path.getsize(png) == 0:
        fail("rsvg-convert cannot render %s: %s" % (svg_path, render.stderr.decode()))


main()
