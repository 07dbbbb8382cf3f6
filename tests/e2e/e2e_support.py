"""Run-and-expect helpers shared by the end-to-end scripts.

A program under test runs with the caller's environment minus the variables
that steer it (CHECK_*, QUARN_*), in a temporary folder given to it as
TMPDIR. That folder also marks the stand-in processes the run started, so
leftovers are found exactly. Unmet expectations are collected as texts in a
list; `finish` reports them for a script, `report_cases` case by case, and
both end the script.
"""
import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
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


# The products our cases run: the stand-in, and the test product that claims in a database.
PRODUCT_NAMES = (b"quarn-standin", b"sqlite_product")


def processes_of(tmpdir, started_by):
    """Ids of running processes whose environment names tmpdir and whose command line
    (its NUL-separated arguments) `started_by` accepts.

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
        if started_by(cmdline) and marker in environ:
            found.append(int(entry))
    return found


def standin_processes(tmpdir):
    """Ids of running product processes (PRODUCT_NAMES) whose environment names tmpdir."""
    return processes_of(tmpdir, lambda cmdline: any(name in cmdline for name in PRODUCT_NAMES))


def lingering(find, seconds):
    """What `find()` still returns after up to `seconds`, looked at every 0.1 s."""
    deadline = time.monotonic() + seconds
    while (left := find()) and time.monotonic() < deadline:
        time.sleep(0.1)
    return left


# Our programs, by the name they were started with.
OUR_PROGRAMS = (b"stream_hook_race", b"stream_hook_race_stress")


def our_processes(tmpdir):
    """Ids of running processes of our programs (a guard of one included: a copy
    of it) whose environment names tmpdir."""
    return processes_of(tmpdir, lambda cmdline: os.path.basename(cmdline.split(b"\0")[0]) in OUR_PROGRAMS)


def sandboxes(tmpdir):
    """The ".tmp" sandboxes in tmpdir (hidden from a plain listing)."""
    return sorted(name for name in os.listdir(tmpdir) if name.startswith(".tmp"))


# After a kill of our program outright its guard ends the product processes,
# then removes the sandboxes, then exits: all within this many seconds.
KILLED_GRACE_S = 5


def leftover_problems(tmpdir, killed=False):
    """What a run left behind: stand-in processes of tmpdir, and ".tmp" sandboxes in it; after
    a program `killed` outright, also a process of its own (its guard), each given the guard's
    grace time to go."""
    problems = []
    # A process sent SIGKILL just before the program ended, by the program or by
    # the death of its parent, may take a moment to go.
    left = lingering(lambda: standin_processes(tmpdir), KILLED_GRACE_S if killed else 1)
    if left:
        problems.append(f"stand-in processes left running: {left}")
    left = lingering(lambda: sandboxes(tmpdir), KILLED_GRACE_S if killed else 0)
    if left:
        problems.append(f"sandboxes left in TMPDIR: {left}")
    if killed:
        left = lingering(lambda: our_processes(tmpdir), KILLED_GRACE_S)
        if left:
            problems.append(f"processes of our program left running: {left}")
    return problems


def start_in_own_session(command, env):
    """The command started in a session of its own, standard error joined to its output."""
    return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)


def listener_info_files(tmpdir):
    """The info.json files that stand-in listeners wrote in the sandboxes of tmpdir
    (TMPDIR/.tmpXXXXXX/.dorv/quarnhold/<agent>/info.json)."""
    return glob.glob(os.path.join(glob.escape(tmpdir), ".tmp*", ".dorv", "quarnhold", "*", "info.json"))


def wait_for_listener(process, tmpdir, seconds=30):
    """Waits until a listener of tmpdir is listening: a stand-in process of tmpdir runs and a
    listener has written its info.json. None then; else what was missing when `seconds`
    passed or the process ended first."""
    deadline = time.monotonic() + seconds
    while True:
        running = bool(standin_processes(tmpdir))
        written = bool(listener_info_files(tmpdir))
        if running and written:
            return None
        if process.poll() is not None or time.monotonic() >= deadline:
            break
        time.sleep(0.02)
    missing = " and ".join(what for what, seen in (("no stand-in process of the run was running", running),
                                                   ("no listener had written its info.json", written)) if not seen)
    when = (f"when the program ended (status {process.returncode})" if process.poll() is not None
            else f"after {seconds} s")
    return f"the listener was never seen listening: {missing} {when}"


@dataclass
class Interrupted:
    status: int
    output: str
    wait_problem: str = None  # what `wait` did not see before the signal went; None when it saw it


def signal_after(command, env, signal_number, to_group, wait):
    """Starts the command in its own session; once `wait(process)` has returned,
    sends it the signal (to its whole group, as Ctrl-C does, or to it alone)
    and waits for its end. `wait` returns None, or what it waited for in vain."""
    process = start_in_own_session(command, env)
    try:
        wait_problem = wait(process)
        if to_group:
            os.killpg(process.pid, signal_number)
        else:
            process.send_signal(signal_number)
        output, _ = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return Interrupted(process.returncode, output.decode("utf-8", "replace"), wait_problem)


def signal_while_listening(command, env, tmpdir, signal_number=signal.SIGINT, to_group=True):
    """signal_after, once a listener of tmpdir is listening (wait_for_listener)."""
    return signal_after(command, env, signal_number, to_group, lambda process: wait_for_listener(process, tmpdir))


def report_cases(results):
    """Prints each case's verdict with its problems indented, and exits 1 when one failed."""
    failed = False
    for case, problems in results:
        print(f"{case}: {'ok' if not problems else 'FAILED'}")
        for problem in problems:
            print("  " + problem.replace("\n", "\n  "))
        failed = failed or bool(problems)
    sys.exit(1 if failed else 0)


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
