#!/usr/bin/env python3
"""Runs the built check program against the stand-in product, once per case.

    race_check_e2e.py PROGRAM CASE...

A case names a stand-in fault (QUARN_STANDIN_FAULT), "none" for the correct
product, "bad-child-timeout" for an invalid CHECK_CHILD_TIMEOUT, "interrupt"
for Ctrl-C during the run, "signals" for SIGINT, SIGTERM and SIGHUP at random
moments of several runs, "sigkill" for a SIGKILL of the check, "claim-shapes"
for the stand-in's knobs that change the shape of its claim, "daemon-shapes" for
the stand-in's daemon shapes, or "daemon-sigkill" for a SIGKILL of the check
while the listener's daemon runs. Every run has
CHECK_CHILD_TIMEOUT=5 and a fresh temporary folder as TMPDIR, so that
leftovers are seen exactly: after the run, no stand-in process whose
environment points into that folder may remain and no ".tmp" sandbox may
remain in it (after a SIGKILL, within a few seconds). With SHR_NATIVE set (a program run without an
emulator), the check's peak resident memory (/usr/bin/time) must stay under
200 MiB, and an interrupted check must end with the signal.

The failure message is looked for as a block of whole lines anywhere in the
combined standard output and error; the rest of the report is not compared.
"""

import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import e2e_support
from e2e_support import leftover_problems, signal_after, signal_while_listening

BODY = r"RACE_TOKEN_body_\d+_\d+"
EQUALITY = "assertion `left == right` failed: "


def exactly_once(stream_count, hook_count, stream, hook, left):
    return (re.escape(EQUALITY + f"exactly-once invariant violated: stream_count={stream_count} "
                      f"hook_count={hook_count} (expected total=1)\nstream stdout: ") + stream
            + re.escape("\nhook stdout: ") + hook
            + re.escape(f"\n  left: {left}\n right: 1"))


def literal(text):
    return re.escape(text)


def not_a_file():
    return literal("info.json missing: not a regular file")


def flooded(child, stream):
    return literal(f"{child} wrote more than 16 MiB to standard {stream}")


# case -> (exit status (negative: ended by that signal), pattern of the failure
# block or None, lower and upper bounds of the run time in seconds). The upper
# bounds are generous: the machine is shared. Faults that hang end within the
# child bound of 5 s, the stop bound and the listener's 12 s exit wait.
CASES = {
    "none": (0, None, 0, 60),
    "duplicate": (101, exactly_once(1, 1, rf'"(?P<body>{BODY})\\n"', r'"(?P=body)\\n"', 2), 0, 60),
    "lost": (101, exactly_once(0, 0, '""', '""', 0), 0, 60),
    # The listener's ill-formed line ends the capture before the body it claimed.
    "bad-utf8": (101, exactly_once(0, 0, '""', '""', 0), 0, 60),
    "info-late": (101, literal("info.json missing: ") + r"\S[^\n]*info\.json[^\n]*", 0, 60),
    "info-absent": (101, literal("info.json missing: ") + r"\S[^\n]*info\.json[^\n]*", 0, 60),
    "info-not-json": (101, literal("info.json parse: ") + r"\S[^\n]*", 0, 60),
    "info-no-session": (101, literal("session_id field missing"), 0, 60),
    "send-fails": (101, literal(EQUALITY + "send must exit 0; stderr: boom\n\n  left: 1\n right: 0"), 0, 60),
    "hook-exit": (101, literal(EQUALITY + "hook-check must always exit 0\n  left: 3\n right: 0"), 0, 60),
    # The listener is ended 12 s after stop and the body it printed still counts once.
    "ignore-stop": (0, None, 12, 60),
    "crlf": (0, None, 0, 60),
    "stderr-flood": (0, None, 0, 60),
    "orphan": (0, None, 0, 60),
    "exit-early": (0, None, 0, 60),
    "send-hang": (101, literal("send did not exit within 5 s"), 5, 60),
    "hook-hang": (101, literal("hook-check did not exit within 5 s"), 5, 60),
    # stop is ended at its bound; the listener, never stopped, after its 12 s exit wait.
    "stop-hang": (0, None, 5, 60),
    "send-holder": (0, None, 0, 60),
    "listener-holder": (0, None, 0, 60),
    "send-flood-out": (101, flooded("send", "output"), 0, 60),
    "send-flood-err": (101, flooded("send", "error"), 0, 60),
    "hook-flood-out": (101, flooded("hook-check", "output"), 0, 60),
    "hook-flood-err": (101, flooded("hook-check", "error"), 0, 60),
    "endless-line": (101, literal("listener output exceeded 64 MiB"), 0, 60),
    "listener-flood": (101, literal("listener output exceeded 64 MiB"), 0, 60),
    "info-fifo": (101, not_a_file(), 0, 60),
    "info-device": (101, not_a_file(), 0, 60),
    "info-folder": (101, not_a_file(), 0, 60),
    "info-huge": (101, literal("info.json missing: larger than 1 MiB"), 0, 60),
    "locked-folder": (0, None, 0, 60),
    "send-kills-parent": (-signal.SIGTERM, None, 0, 60),
    "bad-child-timeout": (101, literal('CHECK_CHILD_TIMEOUT must be a whole number of seconds from 1 to 1000000, '
                                       'not "5s"'), 0, 60),
}

PEAK_RSS_LIMIT_KIB = 200 * 1024
NATIVE = bool(os.environ.get("SHR_NATIVE"))
SANITIZED = bool(os.environ.get("SHR_SANITIZED"))


def environment(tmpdir, fault):
    extra = {"CHECK_CHILD_TIMEOUT": "5"}
    if fault == "bad-child-timeout":
        extra["CHECK_CHILD_TIMEOUT"] = "5s"
    elif fault:
        extra["QUARN_STANDIN_FAULT"] = fault
    return e2e_support.environment(tmpdir, extra)


def measured(program, tmpdir):
    """The command that runs the program, and the file its peak RSS goes to (or None)."""
    if not NATIVE or SANITIZED:
        return [program], None
    rss_file = os.path.join(tmpdir, "peak-rss")
    return ["/usr/bin/time", "-q", "-f", "%M", "-o", rss_file, program], rss_file


NOBODY = 65534


def as_ordinary_user(command, program, tmpdir):
    """The command run as an ordinary user when we are root (who ignores
    permissions, so a folder without them would not be in the way) and that
    user can run the program where it lies; else the command as it is."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return command
    ordinary = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
    # Through env: setpriv itself may still pass a closed folder on its way to the program.
    probe = subprocess.run(ordinary + ["/usr/bin/env", program, "--list"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        print("note: the program's folder is closed to an ordinary user; the case runs as root")
        return command
    os.chown(tmpdir, NOBODY, NOBODY)
    return ordinary + command


def run_case(program, case, tmpdir):
    """Returns a list of problems; empty when the case passed."""
    status, pattern, minimum_seconds, maximum_seconds = CASES[case]
    fault = "" if case == "none" else case
    command, rss_file = measured(program, tmpdir)
    if case == "locked-folder" and NATIVE:
        command = as_ordinary_user(command, program, tmpdir)
    started = time.monotonic()
    run = subprocess.run(command, env=environment(tmpdir, fault), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)
    seconds = time.monotonic() - started
    output = run.stdout.decode("utf-8", "replace")
    problems = []
    # time reports a child ended by a signal as 128 + the signal.
    returncode = run.returncode if rss_file is None or run.returncode <= 128 else 128 - run.returncode
    if returncode != status:
        problems.append(f"exit status {returncode}, expected {status}")
    if pattern is not None and not re.search(r"(?:^|\n)" + pattern + r"(?:\n|$)", output):
        problems.append(f"failure block not found; expected pattern:\n{pattern}")
    if not minimum_seconds <= seconds <= maximum_seconds:
        problems.append(f"ended after {seconds:.1f} s, expected {minimum_seconds} to {maximum_seconds} s")
    if rss_file is not None:
        with open(rss_file) as f:
            peak_kib = int(f.read().split()[-1])
        os.remove(rss_file)
        if peak_kib >= PEAK_RSS_LIMIT_KIB:
            problems.append(f"peak RSS {peak_kib} KiB, expected under {PEAK_RSS_LIMIT_KIB} KiB")
    problems += leftover_problems(tmpdir)
    if problems:
        problems.append(f"output:\n{output}")
    return problems


def interrupted(program, tmpdir, signal_number, delay, to_group):
    """Sends the signal `delay` seconds after the start; returns the problems."""
    ended = signal_after([program], environment(tmpdir, ""), signal_number, to_group, lambda _: time.sleep(delay))
    problems = []
    # A run that had ended before the signal came passes as usual.
    if ended.status not in (-signal_number, 0):
        problems.append(f"exit status {ended.status}, expected {-signal_number}")
    problems += leftover_problems(tmpdir)
    if problems:
        problems.append(f"after {signal.Signals(signal_number).name} at {delay * 1000:.0f} ms; output:\n"
                        + ended.output)
    return problems


def run_interrupt(program, tmpdir):
    """Ctrl-C while the listener runs: the program's group gets SIGINT."""
    ended = signal_while_listening([program], environment(tmpdir, ""), tmpdir)
    problems = [ended.wait_problem] if ended.wait_problem else []
    # Under an emulator the status is the emulator's.
    if NATIVE and ended.status != -signal.SIGINT:
        problems.append(f"exit status {ended.status}, expected {-signal.SIGINT}")
    problems += leftover_problems(tmpdir)
    if problems:
        problems.append(f"output:\n{ended.output}")
    return problems


def run_signals(program, tmpdir):
    """SIGINT, SIGTERM and SIGHUP to the check alone at random moments across
    the whole run, the first 20 ms included."""
    rng = random.Random(os.environ.get("SHR_SIGNAL_SEED", "race"))
    delays = [0.0, 0.005, 0.02] + [rng.uniform(0, 1.2) for _ in range(9)]
    problems = []
    for i, delay in enumerate(delays):
        signal_number = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)[i % 3]
        run_folder = os.path.join(tmpdir, f"{os.path.basename(tmpdir)}-{i}")
        os.mkdir(run_folder)
        problems += interrupted(program, run_folder, signal_number, delay, to_group=False)
    return problems


def run_sigkill(program, tmpdir):
    """A SIGKILL of the check while the listener runs: its product processes end too, and then
    its sandbox is removed."""
    ended = signal_while_listening([program], environment(tmpdir, ""), tmpdir, signal.SIGKILL, to_group=False)
    problems = [ended.wait_problem] if ended.wait_problem else []
    problems += leftover_problems(tmpdir, killed=True)
    return problems


# The stand-in's claim shapes: (knobs, whether the claim is correct). A
# correct claim must pass. A racy one passes or fails by timing, so only a
# verdict is asked of it: a pass, or the duplicate delivery it can make. The
# 200 ms windows let hook-check claim while the listener is inside its window:
# without the lock (or with the mark outside it) that delivers twice nearly
# always, so the locked racy claim passing says the lock holds hook-check off.
WIDE_RACE = {"QUARN_STANDIN_FAULT": "racy", "QUARN_STANDIN_RACY_PAUSE_US": "200000"}
CLAIM_SHAPES = [
    ({"QUARN_STANDIN_FAULT": "racy", "QUARN_STANDIN_PRINT_FIRST": "1"}, False),
    ({"QUARN_STANDIN_CLAIM_THREAD": "1"}, True),
    ({"QUARN_STANDIN_CLAIM_LOCK": "1"}, True),
    ({**WIDE_RACE, "QUARN_STANDIN_CLAIM_LOCK": "1"}, True),
    ({**WIDE_RACE, "QUARN_STANDIN_CLAIM_LOCK": "1", "QUARN_STANDIN_LOCK_OUTSIDE": "1"}, False),
]


def run_claim_shapes(program, tmpdir, shapes=CLAIM_SHAPES):
    """Each shape once; a shape's expectation is True (a pass), False (a pass
    or the duplicate delivery), or (status, pattern of the failure block)."""
    problems = []
    for i, (knobs, correct) in enumerate(shapes):
        run_folder = os.path.join(tmpdir, f"{os.path.basename(tmpdir)}-{i}")
        os.mkdir(run_folder)
        env = e2e_support.environment(run_folder, {"CHECK_CHILD_TIMEOUT": "5", **knobs})
        run = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=120)
        output = run.stdout.decode("utf-8", "replace")
        duplicate = re.search(r"(?:^|\n)" + exactly_once(1, 1, rf'"(?P<body>{BODY})\\n"', r'"(?P=body)\\n"', 2)
                              + r"(?:\n|$)", output)
        shape = " ".join(f"{k}={v}" for k, v in knobs.items())
        if isinstance(correct, tuple):
            status, pattern = correct
            if run.returncode != status or not re.search(r"(?:^|\n)" + pattern + r"(?:\n|$)", output):
                problems.append(f"{shape}: expected status {status} and the failure block {pattern!r}; "
                                f"status {run.returncode}, output:\n{output}")
        elif correct and run.returncode != 0:
            problems.append(f"{shape}: a correct claim ended with status {run.returncode}; output:\n{output}")
        elif not correct and not (run.returncode == 0 or (run.returncode == 101 and duplicate)):
            problems.append(f"{shape}: neither a pass nor a duplicate delivery (status {run.returncode}); "
                            f"output:\n{output}")
        problems += leftover_problems(run_folder)
    return problems


# The stand-in's daemon shapes: the listener double-forks a daemon (on Windows
# starts a detached one) that owns the messages and serves send, hook-check
# and the listener's polls. The daemon must live across send and hook-check
# (a correct shape passes: hook-check's claim goes through it) and be gone
# when the check ends, passed or failed (the leftover scan of every run).
# Unix sockets where the program runs natively; under Wine the daemon talks
# loopback TCP (Wine has no AF_UNIX).
def daemon_shapes():
    shapes = []
    for transport in ["unix", "tcp"] if NATIVE else ["tcp"]:
        daemon = {"QUARN_STANDIN_DAEMON": transport}
        client = {**daemon, "QUARN_STANDIN_DAEMON_CLAIM": "client"}
        shapes += [(daemon, True), (client, True),
                   ({**daemon, "QUARN_STANDIN_FAULT": "racy"}, False),
                   ({**client, "QUARN_STANDIN_FAULT": "racy"}, False)]
    failing = {"QUARN_STANDIN_DAEMON": shapes[0][0]["QUARN_STANDIN_DAEMON"], "QUARN_STANDIN_FAULT": "hook-exit"}
    return shapes + [(failing, (101, literal(EQUALITY + "hook-check must always exit 0\n  left: 3\n right: 0")))]


def run_daemon_shapes(program, tmpdir):
    return run_claim_shapes(program, tmpdir, daemon_shapes())


def run_daemon_sigkill(program, tmpdir):
    """A SIGKILL of the check while the listener's daemon runs: the daemon,
    an orphan in a session of its own, ends too, and then the sandbox is removed."""
    env = e2e_support.environment(tmpdir, {"CHECK_CHILD_TIMEOUT": "5", "QUARN_STANDIN_DAEMON": "unix"})
    ended = signal_while_listening([program], env, tmpdir, signal.SIGKILL, to_group=False)
    problems = [ended.wait_problem] if ended.wait_problem else []
    problems += leftover_problems(tmpdir, killed=True)
    return problems


SPECIAL = {"interrupt": run_interrupt, "signals": run_signals, "sigkill": run_sigkill,
           "claim-shapes": run_claim_shapes, "daemon-shapes": run_daemon_shapes,
           "daemon-sigkill": run_daemon_sigkill}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, cases = sys.argv[1], sys.argv[2:]
    unknown = [c for c in cases if c not in CASES and c not in SPECIAL]
    if unknown:
        sys.exit(f"unknown cases: {unknown}")

    def one(case):
        tmpdir = tempfile.mkdtemp(prefix=f"shr-e2e-{case}-")
        try:
            return SPECIAL[case](program, tmpdir) if case in SPECIAL else run_case(program, case, tmpdir)
        finally:
            shutil.rmtree(tmpdir, ignore_errors=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        e2e_support.report_cases(list(zip(cases, pool.map(one, cases))))


if __name__ == "__main__":
    main()
