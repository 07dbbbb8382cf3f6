#!/usr/bin/env python3
"""Runs the built check program against the stand-in product, once per case.

    race_check_e2e.py PROGRAM CASE...

A case names a stand-in fault (QUARN_STANDIN_FAULT), "none" for the correct
product, or "interrupt" for Ctrl-C during the run. Each run gets a fresh
temporary folder as TMPDIR, so that leftovers are seen exactly: after the run,
no stand-in process whose environment points into that folder may remain and
(except after an interrupt) no ".tmp" sandbox may remain in it.

The failure message is looked for as a block of whole lines anywhere in the
combined standard output and error; the rest of the report is not compared.
"""

import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BODY = r"RACE_TOKEN_body_\d+_\d+"
EQUALITY = "assertion `left == right` failed: "


def exactly_once(stream_count, hook_count, stream, hook, left):
    return (re.escape(EQUALITY + f"exactly-once invariant violated: stream_count={stream_count} "
                      f"hook_count={hook_count} (expected total=1)\nstream stdout: ") + stream
            + re.escape("\nhook stdout: ") + hook
            + re.escape(f"\n  left: {left}\n right: 1"))


def literal(text):
    return re.escape(text)


# case -> (exit status, pattern of the failure block or None, lower bound of the run time in seconds)
CASES = {
    "none": (0, None, 0),
    "duplicate": (101, exactly_once(1, 1, rf'"(?P<body>{BODY})\\n"', r'"(?P=body)\\n"', 2), 0),
    "lost": (101, exactly_once(0, 0, '""', '""', 0), 0),
    # The listener's ill-formed line ends the capture before the body it claimed.
    "bad-utf8": (101, exactly_once(0, 0, '""', '""', 0), 0),
    "info-late": (101, literal("info.json missing: ") + r"\S[^\n]*info\.json[^\n]*", 0),
    "info-absent": (101, literal("info.json missing: ") + r"\S[^\n]*info\.json[^\n]*", 0),
    "info-not-json": (101, literal("info.json parse: ") + r"\S[^\n]*", 0),
    "info-no-session": (101, literal("session_id field missing"), 0),
    "send-fails": (101, literal(EQUALITY + "send must exit 0; stderr: boom\n\n  left: 1\n right: 0"), 0),
    "hook-exit": (101, literal(EQUALITY + "hook-check must always exit 0\n  left: 3\n right: 0"), 0),
    # The listener is ended 12 s after stop and the body it printed still counts once.
    "ignore-stop": (0, None, 12),
    "crlf": (0, None, 0),
    "stderr-flood": (0, None, 0),
    "orphan": (0, None, 0),
    "exit-early": (0, None, 0),
}


def standin_processes(tmpdir):
    """Ids of running stand-in processes whose environment names tmpdir.

    The folder's name alone is looked for: under an emulator the environment
    may hold the folder in the emulated system's form (Z:\\tmp\\tmpab12cd)."""
    marker = os.path.basename(tmpdir).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read()
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read()
        except OSError:
            continue  # gone meanwhile
        if b"quarn-standin" in cmdline and marker in environ:
            found.append(int(entry))
    return found


def leftover_processes(tmpdir):
    # A process group killed just before the check ended may take a moment to go.
    for _ in range(10):
        found = standin_processes(tmpdir)
        if not found:
            return []
        time.sleep(0.1)
    return found


def environment(tmpdir, fault):
    env = {k: v for k, v in os.environ.items() if not k.startswith("CHECK_") and k != "QUARN_STANDIN_FAULT"}
    env["TMPDIR"] = tmpdir
    if fault:
        env["QUARN_STANDIN_FAULT"] = fault
    return env


def run_case(program, case, tmpdir):
    """Returns a list of problems; empty when the case passed."""
    status, pattern, minimum_seconds = CASES[case]
    fault = "" if case == "none" else case
    started = time.monotonic()
    run = subprocess.run([program], env=environment(tmpdir, fault), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    seconds = time.monotonic() - started
    output = run.stdout.decode("utf-8", "replace")
    problems = []
    if run.returncode != status:
        problems.append(f"exit status {run.returncode}, expected {status}")
    if pattern is not None and not re.search(r"(?:^|\n)" + pattern + r"(?:\n|$)", output):
        problems.append(f"failure block not found; expected pattern:\n{pattern}")
    if seconds < minimum_seconds:
        problems.append(f"ended after {seconds:.1f} s, expected at least {minimum_seconds} s")
    left = leftover_processes(tmpdir)
    if left:
        problems.append(f"stand-in processes left running: {left}")
    sandboxes = [name for name in os.listdir(tmpdir) if name.startswith(".tmp")]
    if sandboxes:
        problems.append(f"sandboxes left in TMPDIR: {sandboxes}")
    if problems:
        problems.append(f"output:\n{output}")
    return problems


def run_interrupt(program, tmpdir):
    """Ctrl-C while the listener runs: the program's group gets SIGINT."""
    process = subprocess.Popen([program], env=environment(tmpdir, ""), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    problems = []
    try:
        deadline = time.monotonic() + 10
        while not standin_processes(tmpdir) and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.02)
        if not standin_processes(tmpdir):
            problems.append("the listener was never seen running")
        time.sleep(0.3)
        os.killpg(process.pid, signal.SIGINT)
        output, _ = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    left = leftover_processes(tmpdir)
    if left:
        problems.append(f"stand-in processes left running after SIGINT: {left}")
    if problems:
        problems.append(f"exit status {process.returncode}; output:\n{output.decode('utf-8', 'replace')}")
    return problems


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, cases = sys.argv[1], sys.argv[2:]
    unknown = [c for c in cases if c not in CASES and c != "interrupt"]
    if unknown:
        sys.exit(f"unknown cases: {unknown}")

    def one(case):
        tmpdir = tempfile.mkdtemp(prefix=f"shr-e2e-{case}-")
        try:
            return run_interrupt(program, tmpdir) if case == "interrupt" else run_case(program, case, tmpdir)
        finally:
            shutil.rmtree(tmpdir, ignore_errors=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(zip(cases, pool.map(one, cases)))
    failed = 0
    for case, problems in results:
        print(f"{case}: {'ok' if not problems else 'FAILED'}")
        for problem in problems:
            print("  " + problem.replace("\n", "\n  "))
        failed += bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
