"""Run-and-expect helpers shared by the end-to-end scripts.

A program under test runs with the caller's environment minus the variables
that steer it (CHECK_*, QUARN_*), in a temporary folder given to it as
TMPDIR. Unmet expectations are collected as texts in a list, and `finish`
reports them and ends the script.
"""
import os
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

STEERING_PREFIXES = ("CHECK_", "QUARN_")


@dataclass
class Ran:
    status: int
    out: str
    err: str
    leftovers: list = field(default_factory=list)  # what the program left in its TMPDIR


def environment(tmpdir, extra=None, drop=()):
    """The caller's environment without the steering variables and the `drop` prefixes, with
    TMPDIR set to `tmpdir` and `extra` on top."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(STEERING_PREFIXES + tuple(drop))}
    env["TMPDIR"] = tmpdir
    env.update(extra or {})
    return env


def run(command, extra=None, *, drop=(), tmpdir=None, stdout=None, errors="strict", timeout=120, **popen):
    """Runs `command` to its end with standard input empty; `stdout` redirects its standard output
    (then `out` is empty). Without `tmpdir`, a fresh temporary folder is its TMPDIR and is removed
    afterwards. Output is decoded as UTF-8 with the given error handling."""
    def start(folder):
        done = subprocess.run(command, env=environment(folder, extra, drop), stdin=subprocess.DEVNULL,
                              stdout=stdout or subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, **popen)
        out = done.stdout.decode("utf-8", errors) if done.stdout is not None else ""
        return Ran(done.returncode, out, done.stderr.decode("utf-8", errors), os.listdir(folder))
    if tmpdir:
        return start(tmpdir)
    with tempfile.TemporaryDirectory(prefix="shr-e2e-") as folder:
        return start(folder)


def expect_equal(problems, label, actual, expected):
    if actual != expected:
        problems.append(f"{label}:\n  expected {expected!r}\n  actual   {actual!r}")


def expect_true(problems, label, condition, detail):
    if not condition:
        problems.append(f"{label}: {detail!r}")


def expect_match(problems, label, pattern, text, whole=True):
    """Whether the regular expression matches all of `text` (or, not `whole`, a part of it)."""
    found = re.fullmatch(pattern, text) if whole else re.search(pattern, text)
    if not found:
        problems.append(f"{label} does not match\n--- pattern:\n{pattern}\n--- text:\n{text}")
    return found


def finish(name, problems):
    """Prints the unmet expectations and exits 1, or says that all were met."""
    for problem in problems:
        print(problem)
    if problems:
        print(f"{name}: FAILED")
        sys.exit(1)
    print(f"{name}: all expectations met")
