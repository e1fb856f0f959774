#!/usr/bin/env python3
"""Plays a song in sonvex-player on a terminal (a pseudo-terminal) and
presses its keys: space pauses, the right arrow moves 5 s on and the left
arrow 5 s back while paused (so the frames show exactly those times), space
resumes, q quits. The player must end with 0 and leave the terminal as it
found it (echo and line editing on again).

    check-player-keys.py SONG COMMAND [ARGUMENT...]

The command is the player with its options; the song is added last.
"""
import os
import pty
import re
import select
import subprocess
import sys
import termios
import time

# The second row of a frame: the song time, its length, the bar, and whether paused.
FRAME = re.compile(r"^  (\d+):(\d+)\.(\d+) / \d+:\d+\.\d+  \[[#.]+\](  paused)?$")
# Colour and cursor movements, for frames drawn in place.
ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


class Player:
    def __init__(self, command):
        self.master, slave = pty.openpty()
        self.slave = slave
        self.process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                                        close_fds=True)
        self.pending = b""
        self.shown = b""

    def seen(self):
        """Everything printed so far, as text without colours."""
        return ESCAPE.sub("", self.shown.decode("utf-8", "replace"))

    def frames(self, timeout):
        """The frame headers printed within timeout seconds: (ms, paused)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                read = os.read(self.master, 65536)
                self.pending += read
                self.shown += read
            except OSError:
                return
            *lines, self.pending = self.pending.split(b"\n")
            for line in lines:
                text = ESCAPE.sub("", line.decode("utf-8", "replace")).replace("\r", "")
                match = FRAME.match(text)
                if match:
                    minutes, seconds, ms = (int(g) for g in match.groups()[:3])
                    yield (minutes * 60 + seconds) * 1000 + ms, match.group(4) is not None

    def wait_for(self, what, holds, timeout=10):
        for frame in self.frames(timeout):
            if holds(frame):
                return frame
        fail("no frame %s within %d s" % (what, timeout))

    def press(self, keys):
        os.write(self.master, keys)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    song = sys.argv[1]
    player = Player(sys.argv[2:] + [song])
    player.wait_for("at all", lambda frame: True)
    time.sleep(0.5)  # the song plays a little first
    player.press(b" ")
    paused, _ = player.wait_for("paused", lambda frame: frame[1])
    print("paused at %d ms" % paused)
    time.sleep(0.3)  # paused: the song time must not move meanwhile
    player.press(b"\x1b[C")
    player.wait_for("paused at %d ms" % (paused + 5000), lambda frame: frame == (paused + 5000, True))
    player.press(b"\x1b[D")
    player.wait_for("paused at %d ms again" % paused, lambda frame: frame == (paused, True))
    player.press(b" ")
    player.wait_for("playing on from %d ms" % paused, lambda frame: not frame[1] and frame[0] >= paused)
    player.press(b"q")
    try:
        status = player.process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        player.process.kill()
        fail("q did not quit the player")
    if status != 0:
        fail("the player ended with %d" % status)
    # The text reaches the terminal as characters (a Windows console gets UTF-16).
    if "part 1   male   \u7537" not in player.seen():
        fail("the terminal shows no 'part 1   male   \u7537'")
    flags = termios.tcgetattr(player.slave)[3]
    if not flags & termios.ECHO or not flags & termios.ICANON:
        fail("the player left the terminal without echo or line editing")


main()
