#!/usr/bin/env python3
"""Colour in the program's report: with --color always the words and time
pieces carry the terminal description's own sequences (taken from tput for the
same terminal); with colour off, or without a terminal description, the
output holds no control sequence at all.

usage: colour_e2e.py <stream_hook_race>
"""
import functools
import subprocess
import sys

from e2e_support import expect_true, finish
import e2e_support

PROGRAM = sys.argv[1]
NAME = "stream_and_hook_check_deliver_exactly_once"
TERMINAL = "xterm-256color"
FAILURES = []


def tput(*args):
    return subprocess.run(["tput", "-T", TERMINAL, *args], capture_output=True, check=True).stdout.decode()


def run(args, env):
    ran = e2e_support.run([PROGRAM, *args], env, drop=("TERM",), timeout=60)
    return ran.out, ran.status


expect = functools.partial(expect_true, FAILURES)


def main():
    green, red, yellow, reset = tput("setaf", "2"), tput("setaf", "1"), tput("setaf", "3"), tput("sgr0")
    term = {"TERM": TERMINAL}

    out, rc = run(["--color", "always"], term)
    expect("ok is green", f"test {NAME} ... {green}ok{reset}\n" in out and rc == 0, out)
    expect("summary ok is green", f"\ntest result: {green}ok{reset}. 1 passed" in out, out)

    out, rc = run(["--color", "always"], {**term, "QUARN_STANDIN_FAULT": "duplicate"})
    expect("FAILED is red", f"test {NAME} ... {red}FAILED{reset}\n" in out and rc == 101, out)
    expect("summary FAILED is red", f"\ntest result: {red}FAILED{reset}. 0 passed" in out, out)

    unstable = {**term, "CHECK_UNSTABLE": "1"}
    out, _ = run(["--color", "always", "-Zunstable-options", "--report-time"],
                 {**unstable, "CHECK_TIME_INTEGRATION": "1,600000"})
    expect("warning time is yellow", f"{green}ok{reset}{yellow} <" in out and f"s>{reset}\n" in out, out)
    out, _ = run(["--color", "always", "-Zunstable-options", "--ensure-time"],
                 {**unstable, "CHECK_TIME_INTEGRATION": "1,2"})
    expect("critical time is red", f"{red}FAILED (time limit exceeded){reset}{red} <" in out, out)

    for label, args, env in [
        ("never", ["--color", "never"], term),
        ("auto off a terminal", [], term),
        ("no terminal description", ["--color", "always"], {}),
        ("unknown terminal", ["--color", "always"], {"TERM": "no-such-terminal"}),
    ]:
        out, _ = run(args, env)
        expect(f"{label} has no control sequence", "\x1b" not in out and f"... ok\n" in out, out)


if __name__ == "__main__":
    main()
    finish("colour", FAILURES)
