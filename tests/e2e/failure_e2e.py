#!/usr/bin/env python3
"""Failure messages, backtraces and the paths that end the process.

    failure_e2e.py CHECK_PROGRAM FATAL_PATHS CASE...

CHECK_PROGRAM is the built check program, run against the stand-in product
with the duplicate-delivery fault so that its check fails; the backtrace cases
are named after the value of CHECK_BACKTRACE ("unset", "0", "1", "empty",
"full"), and "nocapture" runs with capture off. FATAL_PATHS is the support
program whose check takes one fatal path; its cases are named after that path.
Standard output and standard error are read apart and compared whole, with
thread ids, source lines and frames matched loosely.
"""

import re
import resource
import shutil
import signal
import sys
import tempfile

from e2e_support import expect_match
import e2e_support

CHECK = "stream_and_hook_check_deliver_exactly_once"
RUN_WITH_NOTE = "note: run with `CHECK_BACKTRACE=1` environment variable to display a backtrace\n"
CLOSING_NOTE = "note: Some details are omitted, run with `CHECK_BACKTRACE=full` for a verbose backtrace.\n"
ABORT = -signal.SIGABRT
SEGV = -signal.SIGSEGV


def header(thread, file_pattern):
    return re.escape(f"\nthread '{thread}' (") + r"\d+" + re.escape(") panicked at ") + file_pattern + r":\d+:\d+:\n"


# The duplicate delivery's failure message, after its header line.
DUPLICATE = (re.escape("assertion `left == right` failed: exactly-once invariant violated: stream_count=1 "
                       "hook_count=1 (expected total=1)\nstream stdout: ")
             + r'"(?P<body>RACE_TOKEN_body_\d+_\d+)\\n"' + re.escape("\nhook stdout: ") + r'"(?P=body)\\n"'
             + re.escape("\n  left: 2\n right: 1\n"))
# The check's own failures name its source path.
CHECK_MESSAGE = header(CHECK, re.escape("tests\\stream_hook_race")) + DUPLICATE

FRAME = r" {0,3}\d+: "
ADDRESS = r"0x[0-9a-f]{16} - "
AT_LINE = r"at \S.*:\d+(?::\d+)?\n"


def frames(address):
    """A run of frames: numbered lines, inlined-symbol lines and their 'at' lines."""
    pad = " " * 21 if address else ""
    first = FRAME + (ADDRESS if address else "") + r"\S.*\n"
    more = " {6}" + pad + r"\S.*\n"
    at = " {13}" + pad + AT_LINE
    return rf"(?:{first}(?:{at})?(?:{more}(?:{at})?)*)+"


SHORT_BACKTRACE = "stack backtrace:\n" + frames(False) + re.escape(CLOSING_NOTE)
FULL_BACKTRACE = "stack backtrace:\n" + frames(True)


def no_core_files():
    # The aborting and overflowing children would otherwise leave core files behind.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


SANITIZERS_LEAVE_OVERFLOW = {name: "handle_segv=0:handle_sigbus=0" for name in ("ASAN_OPTIONS", "TSAN_OPTIONS")}


def run(command, tmpdir, extra):
    # Under the sanitizers, leave the stack-overflow handling to the program:
    # their own handlers would report the overflow in its place.
    ran = e2e_support.run(command, {**SANITIZERS_LEAVE_OVERFLOW, **extra}, tmpdir=tmpdir,
                          cwd=tmpdir, preexec_fn=no_core_files, errors="replace", timeout=120)
    return ran.status, ran.out, ran.err


expect = expect_match


def failures_section(captured):
    """The console report's failures section around the check's captured output."""
    return (re.escape(f"\nfailures:\n\n---- {CHECK} stdout ----\n") + captured
            + re.escape(f"\n\nfailures:\n    {CHECK}\n\ntest result: FAILED."))


def backtrace_case(value):
    """The check failing with CHECK_BACKTRACE set to `value` (None: unset), capture on."""
    def case(programs, tmpdir):
        extra = {"QUARN_STANDIN_FAULT": "duplicate"}
        if value is not None:
            extra["CHECK_BACKTRACE"] = value
        status, out, err = run([programs["check"]], tmpdir, extra)
        problems = [] if status == 101 else [f"exit status {status}, expected 101"]
        if value in (None, "0"):
            after = re.escape(RUN_WITH_NOTE)
        elif value == "full":
            after = FULL_BACKTRACE
        else:
            after = SHORT_BACKTRACE
        section = expect(problems, "standard output", failures_section(CHECK_MESSAGE + f"(?P<after>{after})"), out,
                         whole=False)
        if err:
            problems.append(f"standard error is not empty:\n{err}")
        if section and value not in (None, "0"):
            check_window(problems, section.group("after"), full=value == "full")
        return problems
    return case


def check_window(problems, backtrace, full):
    """The short style shows the check's own frames and nothing of the runner around them."""
    # Every symbol line: a frame's first, and those of code inlined at the same address.
    names = re.findall(r"^(?:" + FRAME + (ADDRESS if full else "") + r"| {6}" + (" " * 21 if full else "")
                       + r")(\S.*)$", backtrace, re.M)
    numbers = [int(n) for n in re.findall(r"^ {0,3}(\d+): ", backtrace, re.M)]
    if numbers != list(range(len(numbers))):
        problems.append(f"frames are not numbered 0, 1, 2, ...: {numbers}")
    shown = "\n".join(names)
    wanted = ["race_check::stream_and_hook_check_deliver_exactly_once"]
    unwanted = [] if full else ["default_failure_hook", "catch_failure", "run_worker"]
    if full:
        wanted += ["default_failure_hook", "catch_failure"]
    for name in wanted:
        if name not in shown:
            problems.append(f"no frame names {name}:\n{backtrace}")
    for name in unwanted:
        if name in shown:
            problems.append(f"a frame of the runner ({name}) is shown:\n{backtrace}")


def nocapture(programs, tmpdir):
    status, out, err = run([programs["check"], "--nocapture"], tmpdir, {"QUARN_STANDIN_FAULT": "duplicate"})
    problems = [] if status == 101 else [f"exit status {status}, expected 101"]
    expect(problems, "standard error", CHECK_MESSAGE + re.escape(RUN_WITH_NOTE), err)
    if f"---- {CHECK} stdout ----" in out:
        problems.append(f"an output section was reported although nothing was captured:\n{out}")
    return problems


def fatal(check, arguments=(), extra=None):
    def start(programs, tmpdir):
        return run([programs["fatal"], check, *arguments], tmpdir, extra or {})
    return start


RUN_HEADER = re.escape("\nrunning 1 test\n")


def main_thread(programs, tmpdir):
    status, out, err = fatal("pass", extra={"CHECK_THREADS": "none"})(programs, tmpdir)
    problems = [] if status == 101 else [f"exit status {status}, expected 101"]
    expect(problems, "standard error", header("main", r"runner/\w+\.cpp")
           + re.escape("CHECK_THREADS is `none`, should be a positive integer.\n" + RUN_WITH_NOTE), err)
    if out:
        problems.append(f"standard output is not empty:\n{out}")
    return problems


def outcome(status, wanted):
    return [] if status == wanted else [f"exit status {status}, expected {wanted}"]


def hook_failure(check, text):
    def case(programs, tmpdir):
        status, out, err = fatal(check)(programs, tmpdir)
        problems = outcome(status, ABORT)
        expect(problems, "standard error", re.escape("panicked at ") + r"tests/support/fatal_paths\.cpp:\d+:\d+"
               + re.escape(f":\n{text}\nthread panicked while processing panic. aborting.\n"), err)
        expect(problems, "standard output", RUN_HEADER, out)
        return problems
    return case


def rescued(check, text):
    """What the runner's hook writes to standard output: the check's captured output."""
    return (RUN_HEADER + re.escape("printed before the failure\n") + header(f"fatal_{check}", r"tests/support/fatal_paths\.cpp")
            + re.escape(f"{text}\n{RUN_WITH_NOTE}"))


def unwinding(programs, tmpdir):
    status, out, err = fatal("unwinding")(programs, tmpdir)
    problems = outcome(status, ABORT)
    expect(problems, "standard output", rescued("unwinding", "first failure"), out)
    # A failure while another is being handled gets the full backtrace.
    expect(problems, "standard error", header("fatal_unwinding", r"tests/support/fatal_paths\.cpp")
           + re.escape("raised by a destructor\n") + FULL_BACKTRACE
           + re.escape("thread caused non-unwinding panic. aborting.\n"), err)
    return problems


def noexcept(programs, tmpdir):
    status, out, err = fatal("noexcept")(programs, tmpdir)
    problems = outcome(status, ABORT)
    expect(problems, "standard output", rescued("noexcept", "raised by a noexcept destructor"), out)
    expect(problems, "standard error", re.escape("thread caused non-unwinding panic. aborting.\n"), err)
    return problems


def foreign(programs, tmpdir):
    status, out, err = fatal("foreign")(programs, tmpdir)
    problems = outcome(status, ABORT)
    expect(problems, "standard error", re.escape("fatal runtime error: foreign exceptions cannot be caught, aborting\n"),
           err)
    return problems


def overflow(check, thread):
    def case(programs, tmpdir):
        status, _, err = fatal(check)(programs, tmpdir)
        problems = outcome(status, SEGV)
        expect(problems, "standard error",
               re.escape(f"\nthread '{thread}' (") + r"\d+" + re.escape(") has overflowed its stack\n"), err)
        return problems
    return case


def together(programs, tmpdir):
    """Four threads fail at once with messages too long for one write: each message stays whole,
    and only the first is followed by the note."""
    status, _, err = fatal("together", ["--nocapture"])(programs, tmpdir)
    problems = outcome(status, 0)
    message = re.compile(r"\nthread 'racer-([A-D])' \(\d+\) panicked at tests/support/fatal_paths\.cpp:\d+:\d+:\n"
                         r"\1{600}\n")
    letters, noted, at = [], [], 0
    while at < len(err):
        found = message.match(err, at)
        if not found:
            problems.append(f"no whole message at byte {at} of standard error:\n{err}")
            break
        letters.append(found.group(1))
        at = found.end()
        if err.startswith(RUN_WITH_NOTE, at):
            noted.append(len(letters) - 1)
            at += len(RUN_WITH_NOTE)
    if sorted(letters) != ["A", "B", "C", "D"]:
        problems.append(f"messages of racers {letters}, expected one of each")
    if noted != [0]:
        problems.append(f"the note follows messages {noted}, expected only the first")
    return problems


CASES = {
    "unset": backtrace_case(None),
    "0": backtrace_case("0"),
    "1": backtrace_case("1"),
    "empty": backtrace_case(""),
    "full": backtrace_case("full"),
    "nocapture": nocapture,
    "main-thread": main_thread,
    "hook-fixed": hook_failure("hook-fixed", "failure inside the hook"),
    "hook-composed": hook_failure("hook-composed", ""),
    "unwinding": unwinding,
    "noexcept": noexcept,
    "foreign": foreign,
    "overflow-named": overflow("overflow-named", "deep recursion"),
    "overflow-unnamed": overflow("overflow-unnamed", "<unknown>"),
    "overflow-main": overflow("overflow-main", "main"),
    "together": together,
}


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    programs = {"check": sys.argv[1], "fatal": sys.argv[2]}
    cases = sys.argv[3:]
    unknown = [c for c in cases if c not in CASES]
    if unknown:
        sys.exit(f"unknown cases: {unknown}")
    failed = 0
    for case in cases:
        tmpdir = tempfile.mkdtemp(prefix=f"shr-failure-{case}-")
        try:
            problems = CASES[case](programs, tmpdir)
        finally:
            shutil.rmtree(tmpdir, ignore_errors=True)
        print(f"{case}: {'ok' if not problems else 'FAILED'}")
        for problem in problems:
            print("  " + problem.replace("\n", "\n  "))
        failed += bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
