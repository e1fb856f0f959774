"""Memory as address space, for the tools' tests: the least a small file runs
within, and whether a command finishes inside a limit (RLIMIT_AS).

A tool's bound is the store's own (4x the file) and 4x the file beyond it:
limit_for gives a small file's base + 8x the file + 1 MiB.
"""
import resource
import subprocess

STEP = 1 << 20


def run(command, limit=None, stdout=subprocess.PIPE):
    """Runs command; limit is (resource, bytes), set before it starts."""
    def limited():
        if limit:
            resource.setrlimit(limit[0], (limit[1], limit[1]))
    return subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, preexec_fn=limited)


def status_within(command, limit):
    """The exit status of command inside limit bytes of address space."""
    return run(command, limit=(resource.RLIMIT_AS, limit), stdout=subprocess.DEVNULL).returncode


def base(command):
    """The least address space, in whole MiB, that command finishes in."""
    return next(limit for limit in range(8 * STEP, 512 * STEP, STEP)
                if status_within(command, limit) == 0)


def limit_for(base_limit, data, tags=0):
    """The store within 4x the file and 64 bytes a time tag, the tool within 4x more."""
    return base_limit + 8 * len(data) + 64 * tags + STEP


# Files of odd shapes.
SHAPES = {
    "no timed line": b"[ti:nothing]\njust text\n",
    "one word": b"[00:01.00]<00:01.00>word\n",
    "100000 lines": b"".join(b"[%02d:%02d.%02d]<%02d:%02d.%02d>la <%02d:%02d.%02d>la\n"
                             % ((i // 6000, i // 100 % 60, i % 100) * 3) for i in range(100000)),
    "a line of 1 MB": b"[00:01.00]" + b"la " * 350000 + b"\n",
}
