#!/usr/bin/env python3
"""SIGKILL of the stress program in the middle of a campaign, at several moments.

    stress_sigkill_e2e.py PROGRAM

Each kill ends a campaign of the default strategy, two runs at once, in a
fresh temporary folder given as TMPDIR, while its sandboxes exist: within a
few seconds no sandbox of it may be left in that folder, no stand-in process
of it and no process of its own.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import e2e_support

# Seconds from the moment both runs' sandboxes exist to the kill: as they are
# made, while their listeners settle, while the claims are recorded or held,
# and a few runs on.
KILL_AFTER_S = (0.0, 0.05, 0.2, 0.5, 1.0, 2.0)


def sandboxes_made(process, tmpdir, count, seconds=30):
    """Waits until `count` sandboxes are in tmpdir; whether they came before the program ended
    or `seconds` passed."""
    deadline = time.monotonic() + seconds
    while len(e2e_support.sandboxes(tmpdir)) < count:
        if process.poll() is not None or time.monotonic() >= deadline:
            return False
        time.sleep(0.01)
    return True


def kill_mid_campaign(program, tmpdir, after_s):
    """The problems of one campaign killed `after_s` seconds after its two sandboxes exist."""
    env = e2e_support.environment(tmpdir, {"CHECK_CHILD_TIMEOUT": "30"})
    process = subprocess.Popen([program, "-n", "1000", "-p", "2"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    problems = []
    try:
        if not sandboxes_made(process, tmpdir, 2):
            problems.append(f"two sandboxes were never seen at once (status {process.poll()})")
        time.sleep(after_s)
        in_flight = e2e_support.sandboxes(tmpdir)
        if not in_flight:
            problems.append("no sandbox existed at the kill: nothing was in flight")
        os.killpg(process.pid, signal.SIGKILL)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        err = process.stderr.read().decode("utf-8", "replace")
        process.stderr.close()
    if process.returncode != -signal.SIGKILL:
        problems.append(f"the program ended with status {process.returncode} before the kill:\n{err}")
    problems += e2e_support.leftover_problems(tmpdir, killed=True)
    return [f"killed {after_s} s after two sandboxes existed: {problem}" for problem in problems]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    results = []
    for after_s in KILL_AFTER_S:
        tmpdir = tempfile.mkdtemp(prefix="shr-stress-sigkill-")
        try:
            results.append((f"kill after {after_s} s", kill_mid_campaign(sys.argv[1], tmpdir, after_s)))
        finally:
            shutil.rmtree(tmpdir, ignore_errors=True)
    e2e_support.report_cases(results)


if __name__ == "__main__":
    main()
