#!/usr/bin/env python3
"""The program's command line end to end: option errors, help, listing,
selection, the console report of a pass and a failure, terse output, time
options, the log file and I/O errors, each compared byte for byte with
run times, thread ids and message bodies masked.

usage: runner_cli_e2e.py <stream_hook_race> <group>

SHR_PROGRAM_NAME is the program's path as the program itself sees it (the
first word of its usage line; the path given when unset), and SHR_TARGET_OS
("posix", the default, or "windows") chooses the OS's error texts.
"""
import functools
import os
import re
import sys
import tempfile

from e2e_support import expect_equal, finish
import e2e_support

PROGRAM = sys.argv[1]
PROGRAM_NAME = os.environ.get("SHR_PROGRAM_NAME", PROGRAM)
# The system's texts for the I/O errors the log file group provokes.
OS_ERRORS = {
    "posix": {"missing folder": "No such file or directory (os error 2)",
              "full device": "write: No space left on device (os error 28)"},
    "windows": {"missing folder": "Path not found. (os error 3)",
                "full device": "WriteFile: Disk full. (os error 112)"},
}[os.environ.get("SHR_TARGET_OS", "posix")]
NAME = "stream_and_hook_check_deliver_exactly_once"
FAILURES = []


def run(args, env=None, stdout=None):
    ran = e2e_support.run([PROGRAM, *args], env, stdout=stdout, timeout=60)
    return ran.out, ran.err, ran.status, ran.leftovers


def mask(text):
    text = re.sub(r"finished in \d+\.\d\ds", "finished in T", text)
    text = re.sub(r"<\d+\.\d{3}s>", "<T>", text)
    text = re.sub(r"' \(\d+\) panicked at ([^\n]*):\d+:\d+:", r"' (ID) panicked at \1:L:C:", text)
    text = re.sub(r"RACE_TOKEN_body_\d+_\d+", "BODY", text)
    return text


expect = functools.partial(expect_equal, FAILURES)


def check_error(args, message, env=None):
    out, err, rc, _ = run(args, env)
    expect(f"{args} status", rc, 101)
    expect(f"{args} stdout", out, "")
    expect(f"{args} stderr", err, f"error: {message}\n")


UNSTABLE = {"CHECK_UNSTABLE": "1"}
NOT_ADMITTED = "only accepted on the nightly compiler with -Z unstable-options"


def group_option_errors():
    cases = [
        (["--test-threads=0"], "argument for --test-threads must not be 0", None),
        (["--test-threads="], "argument for --test-threads must be a number > 0 "
                              "(error: cannot parse integer from empty string)", None),
        (["--test-threads=-1"], "argument for --test-threads must be a number > 0 "
                                "(error: invalid digit found in string)", None),
        (["--test-threads=" + "9" * 21], "argument for --test-threads must be a number > 0 "
                                         "(error: number too large to fit in target type)", None),
        (["--color=Always"], "argument for --color must be auto, always, or never (was Always)", None),
        (["--quiet", "-q"], "Option 'quiet' given more than once", None),
        (["--format=json"], f'The "json" format is {NOT_ADMITTED}', None),
        (["--format=junit"], f'The "junit" format is {NOT_ADMITTED}', None),
        (["--format=xml", "-Zunstable-options"], "argument for --format must be pretty, terse, json or junit "
                                                 "(was xml)", UNSTABLE),
        (["-Zunstable-options", "--format=json"], "the option `Z` is only accepted on the nightly compiler", None),
        (["-Z", "foo"], "Unrecognized option to `Z`", UNSTABLE),
        (["--fail-fast", "--report-time"], f'The "fail-fast" flag is {NOT_ADMITTED}', None),
        (["--ensure-time"], f'The "ensure-time" flag is {NOT_ADMITTED}', None),
        (["--shuffle"], f'The "shuffle" flag is {NOT_ADMITTED}', None),
        (["--shuffle-seed", "3"], f'The "shuffle-seed" option is {NOT_ADMITTED}', None),
        (["-Zunstable-options", "--shuffle-seed", "x"], "argument for --shuffle-seed must be a number "
                                                        "(error: invalid digit found in string)", UNSTABLE),
        (["--ignored", "--include-ignored"], "the options --include-ignored and --ignored are mutually exclusive",
         None),
        (["--list", "--list"], "Option 'list' given more than once", None),
        (["--exact=yes"], "Option 'exact' does not take an argument", None),
        (["--test-threads"], "Argument to option 'test-threads' missing", None),
        (["--bogus"], "Unrecognized option: 'bogus'", None),
        (["-qx"], "Unrecognized option: 'x'", None),
        (["--help", "--bogus"], "Unrecognized option: 'bogus'", None),
    ]
    for args, message, env in cases:
        check_error(args, message, env)


def group_help_and_listing():
    for args in (["--help", "--color=blue"], ["--h"], ["-h"]):
        out, err, rc, _ = run(args)
        expect(f"{args} status", rc, 0)
        expect(f"{args} stderr", err, "")
        expect(f"{args} first line", out.split("\n")[0], f"Usage: {PROGRAM_NAME} [OPTIONS] [FILTERS...]")
        expect(f"{args} nocapture hidden", "--nocapture" in out, False)
    listing = f"{NAME}: test\n\n1 test, 0 benchmarks\n"
    for args in (["--list"], ["--list", "deliver"], ["--list", "--format", "junit", "-Zunstable-options"]):
        out, err, rc, _ = run(args, UNSTABLE)
        expect(f"{args}", (out, err, rc), (listing, "", 0))
    expect("terse listing", run(["--list", "-q"])[:3], (f"{NAME}: test\n", "", 0))
    expect("empty listing", run(["--list", "nothing"])[:3], ("0 tests, 0 benchmarks\n", "", 0))
    expect("terse empty listing", run(["--list", "-q", "nothing"])[:3], ("", "", 0))


def summary(passed, failed, filtered, word="ok"):
    return (f"\ntest result: {word}. {passed} passed; {failed} failed; 0 ignored; 0 measured; "
            f"{filtered} filtered out; finished in T\n\n")


PASS_REPORT = f"\nrunning 1 test\ntest {NAME} ... ok\n" + summary(1, 0, 0)
NONE_REPORT = "\nrunning 0 tests\n" + summary(0, 0, 1)


def group_selection_and_pass():
    cases = [
        ([], PASS_REPORT),
        (["deliver"], PASS_REPORT),
        ([""], PASS_REPORT),
        (["--", "--list"], NONE_REPORT),
        (["--exact", "deliver"], NONE_REPORT),
        (["--exact", ""], NONE_REPORT),
        (["--skip", "hook"], NONE_REPORT),
        (["--exact", NAME], PASS_REPORT),
        (["--test-threads", "2"], PASS_REPORT),
        (["--color", "never"], PASS_REPORT),
        (["--nocapture", "--no-capture"], PASS_REPORT),
    ]
    for args, expected in cases:
        out, err, rc, left = run(args)
        expect(f"{args} report", mask(out), expected)
        expect(f"{args} status/stderr/leftovers", (err, rc, left), ("", 0, []))
    out, err, rc, _ = run(["-q"])
    expect("terse pass", (mask(out), err, rc), ("\nrunning 1 test\n." + summary(1, 0, 0), "", 0))
    out, _, rc, _ = run(["--show-output"])
    expect("show-output", mask(out), f"\nrunning 1 test\ntest {NAME} ... ok\n\nsuccesses:\n\nsuccesses:\n"
                                      f"    {NAME}\n" + summary(1, 0, 0))
    out, _, _, _ = run(["-Zunstable-options", "--shuffle-seed", "7"], UNSTABLE)
    expect("seed header", out.split("\n")[1], "running 1 test (shuffle seed: 7)")
    out, _, _, _ = run(["-Zunstable-options", "--report-time"], UNSTABLE)
    expect("report-time", mask(out).split("\n")[2], f"test {NAME} ... ok <T>")


FAILURE_MESSAGE = (
    "assertion `left == right` failed: exactly-once invariant violated: stream_count=1 hook_count=1 "
    "(expected total=1)\nstream stdout: \"BODY\\n\"\nhook stdout: \"BODY\\n\"\n  left: 2\n right: 1\n")
NOTE = "note: run with `CHECK_BACKTRACE=1` environment variable to display a backtrace\n"
# The check's own failures name its source path; the runner's, their C++ file.
CHECK_LOCATION = "tests\\stream_hook_race:L:C"


def group_failure_report():
    out, err, rc, left = run([], {"QUARN_STANDIN_FAULT": "duplicate"})
    expected = (f"\nrunning 1 test\ntest {NAME} ... FAILED\n\nfailures:\n\n---- {NAME} stdout ----\n"
                f"\nthread '{NAME}' (ID) panicked at {CHECK_LOCATION}:\n{FAILURE_MESSAGE}{NOTE}\n\nfailures:\n    {NAME}\n"
                + summary(0, 1, 0, "FAILED"))
    expect("failing report", mask(out), expected)
    expect("failing status/stderr/leftovers", (err, rc, left), ("", 101, []))

    out, err, rc, _ = run([], {"QUARN_STANDIN_FAULT": "duplicate", "CHECK_NOCAPTURE": "1"})
    expect("no-capture report", mask(out), f"\nrunning 1 test\ntest {NAME} ... FAILED\n\nfailures:\n\nfailures:\n"
                                           f"    {NAME}\n" + summary(0, 1, 0, "FAILED"))
    expect("no-capture stderr", mask(err), f"\nthread '{NAME}' (ID) panicked at {CHECK_LOCATION}:\n{FAILURE_MESSAGE}{NOTE}")
    expect("no-capture status", rc, 101)

    out, err, rc, _ = run(["-q"], {"QUARN_STANDIN_FAULT": "duplicate"})
    expect("terse failure first lines", out.split("\n")[:3], ["", "running 1 test", f"{NAME} --- FAILED"])
    expect("terse failure status", rc, 101)


def group_time_limits_and_environment():
    out, err, rc, _ = run(["-Zunstable-options", "--ensure-time"], {**UNSTABLE, "CHECK_TIME_INTEGRATION": "1,2"})
    expected = (f"\nrunning 1 test\ntest {NAME} ... FAILED (time limit exceeded) <T>\n"
                f"\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    {NAME}\n"
                + summary(0, 1, 0, "FAILED"))
    expect("ensure-time", (mask(out), err, rc), (expected, "", 101))
    out, err, rc, _ = run(["-Zunstable-options", "--ensure-time"],
                          {**UNSTABLE, "CHECK_TIME_INTEGRATION": "60000,120000"})
    expect("ensure-time raised", (mask(out), rc), (f"\nrunning 1 test\ntest {NAME} ... ok <T>\n" + summary(1, 0, 0), 0))

    main_failures = [
        (["-Zunstable-options", "--report-time"], {**UNSTABLE, "CHECK_TIME_INTEGRATION": "500"}, "runner/check/time_limits.cpp",
         "Duration variable CHECK_TIME_INTEGRATION expected to have 2 numbers separated by comma, but got 500"),
        (["-Zunstable-options"], {**UNSTABLE, "CHECK_SHUFFLE_SEED": "x"}, "runner/options.cpp",
         "CHECK_SHUFFLE_SEED is `x`, should be a number."),
        ([], {"CHECK_THREADS": "0"}, "runner/run_settings.cpp", "CHECK_THREADS is `0`, should be a positive integer."),
        ([], {"CHECK_THREADS": "abc"}, "runner/run_settings.cpp", "CHECK_THREADS is `abc`, should be a positive integer."),
    ]
    for args, env, file, message in main_failures:
        out, err, rc, _ = run(args, env)
        expect(f"{env} main failure", (out, mask(err), rc),
               ("", f"\nthread 'main' (ID) panicked at {file}:L:C:\n{message}\n{NOTE}", 101))


def group_log_file_and_io_errors():
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "log.txt")
        out, err, rc, _ = run(["--logfile", log])
        expect("logfile run", (mask(out), err, rc), (PASS_REPORT, "warning: `--logfile` is deprecated", 0))
        with open(log) as f:
            expect("logfile content", f.read(), f"ok {NAME}\n")
        out, err, rc, _ = run(["--list", "--logfile", log])
        with open(log) as f:
            expect("listing logfile", f.read(), f"test {NAME}\n")
        missing = os.path.join(tmp, "absent", "log.txt")
        out, err, rc, _ = run(["--logfile", missing])
        expect("logfile missing dir", (out, rc), ("", 101))
        expect("logfile missing dir stderr", err,
               "warning: `--logfile` is deprecated"
               f"error: io error when listing tests: open {missing}: {OS_ERRORS['missing folder']}\n")
    with open("/dev/full", "wb") as full:
        for args in (["--list"], []):
            _, err, rc, _ = run(args, stdout=full)
            expect(f"{args} full device", (err, rc),
                   (f"error: io error when listing tests: {OS_ERRORS['full device']}\n", 101))


GROUPS = {name[len("group_"):]: fn for name, fn in globals().items() if name.startswith("group_")}

if __name__ == "__main__":
    GROUPS[sys.argv[2]]()
    finish(sys.argv[2], FAILURES)
