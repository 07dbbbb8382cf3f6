#!/usr/bin/env python3
"""Runs the built stress program against the stand-in product, one case per call.

    stress_e2e.py PROGRAM CASE [XMLLINT]

Each case runs in a fresh temporary folder given as TMPDIR, so that leftovers
are seen exactly: after the program has ended, no stand-in process whose
environment points into that folder may remain, and no ".tmp" sandbox in it.
"""

import base64
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import e2e_support

# A duplicate under the racy fault, with a 1 ms window and a product that
# starts slowly, shows within this many runs of this seed under the default
# strategy (the test's own bound, far above what it takes).
RACY_SEED = 20261216
RACY_RUNS = 30
NARROW_SLOW_RACY = {"QUARN_STANDIN_RACY_PAUSE_US": "1000", "QUARN_STANDIN_START_DELAY_MS": "50"}


# A product command stuck this long is reported by the program itself, well
# before a case gives up on the program.
CHILD_BOUND = {"CHECK_CHILD_TIMEOUT": "30"}

# The default strategy: call-hold where the product's calls can be watched
# (Linux), else aligned (Windows).
DEFAULT_STRATEGY = "(call-hold|aligned)"


def environment(tmpdir, fault="", extra=None):
    return e2e_support.environment(
        tmpdir, {**CHILD_BOUND, **({"QUARN_STANDIN_FAULT": fault} if fault else {}), **(extra or {})})


def decoded(output):
    return (output or b"").decode("utf-8", "replace")


class CaseStopped(Exception):
    """A case cannot go on; its problems say why."""


class Case:
    def __init__(self, program, tmpdir):
        self.program, self.tmpdir, self.problems = program, tmpdir, []

    def path(self, name):
        return os.path.join(self.tmpdir, name)

    def run(self, args, fault="", timeout=120, expect_status=None, extra=None):
        try:
            run = subprocess.run([self.program] + args, env=environment(self.tmpdir, fault, extra),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 timeout=timeout)
        except subprocess.TimeoutExpired as late:
            # What it printed before it was killed says where it was stuck.
            self.fail(f"{args} with fault {fault!r}: still running after {timeout} s\n"
                      f"stdout:\n{decoded(late.stdout)}\nstderr:\n{decoded(late.stderr)}")
            raise CaseStopped from None
        out, err = decoded(run.stdout), decoded(run.stderr)
        if expect_status is not None and run.returncode != expect_status:
            self.fail(f"{args} with fault {fault!r}: exit status {run.returncode}, expected {expect_status}\n"
                      f"stdout:\n{out}\nstderr:\n{err}")
        self.check_leftovers(f"{args} with fault {fault!r}")
        return run.returncode, out, err

    def check_leftovers(self, what):
        for problem in e2e_support.leftover_problems(self.tmpdir):
            self.fail(f"after {what}: {problem}")

    def fail(self, problem):
        self.problems.append(problem)

    def expect(self, condition, problem):
        if not condition:
            self.fail(problem)

    def records(self, name):
        with open(self.path(name), encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]


# arguments -> the message after "error: " (exit status 2).
USAGE_ERRORS = [
    (["--runs", "0"], "invalid value '0' for '--runs': expected a whole number from 1 to 18446744073709551615"),
    (["-p"], "'--parallel' needs a value"),
    (["--gap=9..1"], "invalid value '9..1' for '--gap': expected MIN..MAX in milliseconds, MIN not above MAX, at most 60000"),
    (["-d", "5x"], "invalid value '5x' for '--duration': expected a whole number above 0 and s, m or h (90s, 10m, 2h)"),
    (["-n", "3", "--duration=1m"], "'--runs' and '--duration' cannot be used together"),
    (["--bogus"], "unknown option '--bogus'"),
    (["--merge"], "'--merge' needs at least one summary file"),
    (["--strategy", "fast"], "invalid value 'fast' for '--strategy': expected call-hold, aligned or uniform"),
    (["--gap", "0..5"], "'--gap' needs '--strategy uniform'"),
    (["--replay", "runs.json"], "'--replay' needs '--index'"),
    (["--index", "3"], "'--index' needs '--replay'"),
    (["--replay", "runs.json", "--index", "3", "--seed", "4"], "'--seed' cannot be used with '--replay'"),
]


def without_fallback(err):
    """Standard error without the line that says the strategy falls back to aligned (where the
    product's calls cannot be watched, as on Windows)."""
    return re.sub(r"\Astream_hook_race_stress: the product's calls cannot be watched here \([^\n]*\): "
                  r"strategy aligned\n", "", err)


def case_command_line(c):
    for args, message in USAGE_ERRORS:
        status, out, err = c.run(args)
        c.expect(status == 2 and err == f"error: {message}\n" and out == "",
                 f"{args}: status {status}, stderr {err!r}, expected 2 and {message!r}")
    status, out, _ = c.run(["--help"])
    c.expect(status == 0 and "--parallel" in out and "Exit status" in out, f"--help: status {status}, output {out!r}")
    status, _, err = c.run(["--merge", c.path("absent.json")])
    c.expect(status == 2 and err.startswith("error: cannot read '"), f"merge of an absent file: {status} {err!r}")
    status, out, err = c.run(["-n", "1", "--product", c.path("absent")])
    c.expect(status == 2 and out == "" and err == f"error: the product '{c.path('absent')}' is not a file\n",
             f"an absent product: {status} {out!r} {err!r}")
    status, out, err = c.run(["-n", "1", "--keep", c.path("kept")], extra={"CHECK_CHILD_TIMEOUT": "0"})
    c.expect(status == 2 and out == "" and "CHECK_CHILD_TIMEOUT must be a whole number" in err,
             f"a bad CHECK_CHILD_TIMEOUT: {status} {out!r} {err!r}")


def gaps_by_index(c, name):
    return {r["index"]: r["gap_ms"] for r in c.records(name) if r["type"] == "run"}


def case_seed(c):
    for name, seed in (("a.json", "77"), ("b.json", "77"), ("c.json", "78")):
        status, out, _ = c.run(["-n", "4", "-p", "2", "--strategy", "uniform", "--seed", seed, "--json", c.path(name)],
                               extra=CLAIMS_MEET,
                               expect_status=0)
        c.expect(re.fullmatch(f"stream_hook_race_stress: 4 runs, 2 at once, strategy uniform, gap 0..60 ms, "
                              rf"seed {seed}, campaign \d{{8}}-\d{{6}}-[0-9a-f]{{8}}", out.splitlines()[0]),
                 f"plan line: {out!r}")
    a, b, other = gaps_by_index(c, "a.json"), gaps_by_index(c, "b.json"), gaps_by_index(c, "c.json")
    c.expect(sorted(a) == [0, 1, 2, 3], f"run indexes {sorted(a)}")
    c.expect(a == b, f"the same seed gave other gaps: {a} and {b}")
    c.expect(a != other, f"another seed gave the same gaps: {a}")
    for run in [r for r in c.records("a.json") if r["type"] == "run"]:
        expected = {"seed": 77, "index": run["index"], "strategy": "uniform", "hook_after_send_us": run["gap_ms"] * 1000,
                    "expected_send_us": 0, "hold": None, "calls": None}
        c.expect(run["schedule"] == expected, f"schedule {run['schedule']}, expected {expected}")


# A listener that claims the message but garbles its stream loses it; one that has
# not claimed it yet lets hook-check win. The pause after send lets the listener
# claim first however slowly a loaded machine starts hook-check.
LISTENER_CLAIMS_FIRST = ["--strategy", "uniform", "--gap", "500..500"]

# A listener that waits half a second between seeing the message and claiming it:
# hook-check's claim comes to meet it in every run, so a clean campaign is judged
# (a prompt listener claims before hook-check starts, and the claims never meet).
CLAIMS_MEET = {"QUARN_STANDIN_CLAIM_DELAY_MS": "500"}

# The complete one-hold verdict; a schedule whose call did not come in two runs is counted apart.
# Groups: all, the listener's calls, hook-check's, and when some could not be reached: those that ran
# and those unreached.
COMPLETE_VERDICT = re.compile(
    r"^every one of the (\d+) one-hold interleavings of the listener's (\d+) and hook-check's (\d+) calls"
    r"(?: ran,|: (\d+) ran, (\d+) could not be reached: (?:its|their) call did not come before the claim ended;)"
    r" none broke exactly-once$", re.M)

# fault -> (the kinds its runs may have, exit status)
FAULTS = {
    "none": ({"via_stream", "via_hook_check"}, 0),
    "duplicate": ({"duplicate"}, 1),
    "lost": ({"lost"}, 1),
    "bad-utf8": ({"lost"}, 1),
    # info.json 1.5 s after the listener's start: past the check's settle pause, within the stress program's wait.
    "info-late": ({"via_stream", "via_hook_check"}, 0),
    "info-absent": ({"setup_failure"}, 3),
    "info-not-json": ({"setup_failure"}, 3),
    "info-no-session": ({"setup_failure"}, 3),
    "send-fails": ({"product_failure"}, 3),
    "hook-exit": ({"product_failure"}, 3),
}


# A clean campaign passes only with a run in which the claims met: under
# call-hold the first two runs record the claims one after the other, and the
# third holds one inside the other's claim.
CLEAN_RUNS = {"none": 3, "info-late": 3}


def case_classification(c):
    for fault, (kinds, status) in FAULTS.items():
        name = f"{fault}.json"
        pacing = LISTENER_CLAIMS_FIRST if fault == "bad-utf8" else []
        count = CLEAN_RUNS.get(fault, 2)
        c.run(["-n", str(count), "-p", "1", "--seed", "5", "--json", c.path(name)] + pacing,
              fault="" if fault == "none" else fault, expect_status=status)
        runs = [r for r in c.records(name) if r["type"] == "run"]
        seen = {r["class"] for r in runs}
        c.expect(len(runs) == count and seen <= kinds, f"fault {fault}: kinds {seen}, expected within {kinds}")
        failures = [r["failure"] for r in runs if r["class"] in ("setup_failure", "product_failure")]
        c.expect(all(failures), f"fault {fault}: a failure without its reason: {runs}")
    # How long each run waited for info.json past the settle pause, and listener_ready on its timeline
    # when it came: the late one is read only once written, 1.5 s after the listener's start, so the
    # run waited past the 0.5 s settle.
    for fault in ("none", "info-late"):
        for run in [r for r in c.records(f"{fault}.json") if r["type"] == "run"]:
            waited = run["seconds"]["info_waited"]
            ready = [e["us"] for e in run["timeline"] if e["event"] == "listener_ready"]
            started = [e["us"] for e in run["timeline"] if e["event"] == "listener_started"]
            c.expect(isinstance(waited, float) and 0 <= waited <= 5.5 and len(ready) == len(started) == 1,
                     f"fault {fault}: info.json waited {waited!r}, timeline {run['timeline'][:4]}")
            if fault == "info-late" and ready and started:
                c.expect(waited > 0 and ready[0] - started[0] >= 1_500_000,
                         f"info-late: waited {waited} s, ready {ready[0] - started[0]} us after the start")
    # The bound on each child: the check's variable, or --timeout (a hanging hook-check lasts 300 s).
    for args, extra in ((["--json", c.path("hang.json")], {"CHECK_CHILD_TIMEOUT": "1"}),
                        (["--timeout", "1", "--json", c.path("hang.json")], {"CHECK_CHILD_TIMEOUT": "100"})):
        _, out, _ = c.run(["-n", "1", "-p", "1"] + args, fault="hook-hang", extra=extra, timeout=60, expect_status=3)
        c.expect(re.match(rf"stream_hook_race_stress: 1 run, 1 at once, strategy {DEFAULT_STRATEGY}, seed ", out),
                 f"plan: {out!r}")
        run = c.records("hang.json")[1]
        c.expect(run["class"] == "bound_hit" and "did not exit within 1 s" in (run["failure"] or ""),
                 f"{args} {extra}: {run}")
    send_failure = c.records("send-fails.json")[1]["failure"]
    c.expect(send_failure == "send exited with status 1; stderr: boom\n", f"send-fails: reason {send_failure!r}")
    # hook-check long after the listener printed: the claims never met, and nothing is proven.
    _, out, _ = c.run(["-n", "2", "-p", "1", "--json", c.path("apart.json")] + LISTENER_CLAIMS_FIRST, expect_status=3)
    c.expect(out.splitlines()[-1:] == ["the claims never met in 2 runs: nothing is proven about the race"],
             f"claims apart:\n{out}")
    summary = c.records("apart.json")[-1]
    c.expect(summary["contended"] == 0 and summary["totals"]["contended"] == 0 and summary["bound"]["kind"] == "none",
             f"claims apart: summary {summary}")


def xpath_count(xmllint, path, expression):
    found = subprocess.run([xmllint, "--xpath", f"count({expression})", path], capture_output=True, text=True)
    return int(float(found.stdout.strip() or "-1"))


def case_racy(c, xmllint):
    """The aligned strategy against a 1 ms window in a product that starts slowly: found, kept,
    pictured, reported, and replayed."""
    keep = c.path("kept")
    status, out, err = c.run(["-n", str(RACY_RUNS), "-p", "2", "--seed", str(RACY_SEED), "--strategy", "aligned",
                              "--fail-fast", "--keep", keep,
                              "--json", c.path("racy.json"), "--html", c.path("report.html")],
                             fault="racy", extra=NARROW_SLOW_RACY, expect_status=1)
    c.expect(re.match(rf"stream_hook_race_stress: {RACY_RUNS} runs, 2 at once, strategy aligned, seed {RACY_SEED}, "
                      r"campaign \S+\n", out), f"plan line: {out!r}")
    records = c.records("racy.json")
    campaign, runs = records[0], [r for r in records if r["type"] == "run"]
    duplicates = [r for r in runs if r["class"] == "duplicate"]
    c.expect(duplicates, f"no duplicate in {len(runs)} runs:\n{out}")
    # Fail-fast: no run starts after the first violation; only those in flight finish (a
    # violation among the last runs leaves none to skip).
    first = min((r["index"] for r in duplicates), default=RACY_RUNS)
    c.expect(len(runs) < RACY_RUNS or first >= RACY_RUNS - 2,
             f"--fail-fast still ran all {len(runs)} runs, the first violation at run {first + 1}")
    replay = re.escape(f"stream_hook_race_stress --replay {c.path('racy.json')} --index ") + r"\d+ -n 10 --product \S+\n"
    c.expect("stopped at the first violation: " in out and re.search(replay + r"\Z", out),
             f"the report does not end with the first violations' replay commands:\n{out}")
    shown = re.findall(r"^violation: run [^\n]*\n(?:  [^\n]*\n)*", err, re.M)
    # The first 3 are shown as they happen, each a block ending with its replay command, which names the
    # program by its absolute path.
    c.expect(len(shown) == min(len(duplicates), 3) and all(
        re.search(r"\n  replay: " + re.escape(os.path.abspath(c.program)) + r" --replay [^\n]*\n\Z", block)
        for block in shown), f"violations as they happen: {err!r}")
    folder_of_campaign = os.path.join(keep, campaign["campaign_id"])
    c.expect(os.listdir(keep) == [campaign["campaign_id"]], f"--keep holds {os.listdir(keep)}")
    for run in duplicates:
        folder = os.path.join(folder_of_campaign, f"run-{run['index'] + 1}")  # runs are numbered from 1
        with open(os.path.join(folder, "body.txt"), encoding="utf-8") as f:
            body = f.read().strip()
        with open(os.path.join(folder, "stream.txt"), encoding="utf-8") as f:
            stream = f.read()
        with open(os.path.join(folder, "hook-check.txt"), encoding="utf-8") as f:
            hook = f.read()
        c.expect(body == run["body"] and stream.count(body) + hook.count(body) > 1,
                 f"kept run {run['index']} does not show the duplicate")
        with open(os.path.join(folder, "run.json"), encoding="utf-8") as f:
            kept = json.load(f)
        c.expect(kept["campaign"]["seed"] == RACY_SEED and kept["campaign"]["campaign_id"] == campaign["campaign_id"],
                 f"kept run.json does not name its campaign: {kept.get('campaign')}")
        picture = os.path.join(folder, "timeline.svg")
        lint = subprocess.run([xmllint, "--noout", picture], capture_output=True, text=True)
        c.expect(lint.returncode == 0 and not lint.stderr, f"xmllint {picture}: {lint.stderr}")
        for expression, expected in (("//*[local-name()='g'][@class='lane']", 4),
                                     ("//*[@class='body-mark'][@data-lane='listener']", 1),
                                     ("//*[@class='body-mark'][@data-lane='hook-check']", 1)):
            c.expect(xpath_count(xmllint, picture, expression) == expected,
                     f"{picture}: {expression} is not there {expected} time(s)")
        c.expect(xpath_count(xmllint, picture, "//*[@class='hold']") >= 1, f"{picture}: the listener's hold is not drawn")
    kept = os.listdir(folder_of_campaign)
    c.expect(len(kept) == len([r for r in runs if r["class"] not in ("via_stream", "via_hook_check")]),
             f"kept folders {kept} are not the runs that are not clean")
    # The report: valid HTML, the first violation's timeline inside it.
    lint = subprocess.run([xmllint, "--html", "--noout", c.path("report.html")], capture_output=True, text=True)
    c.expect(lint.returncode == 0 and not lint.stderr, f"xmllint --html: {lint.stderr}")
    with open(c.path("report.html"), encoding="utf-8") as f:
        html = f.read()
    first = min(r["index"] for r in duplicates)
    picture = re.search(r'<img alt="timeline of run #%d: duplicate, hook [^"]*" src="data:image/svg\+xml;base64,'
                        r'([A-Za-z0-9+/=]+)"' % (first + 1), html)
    c.expect(picture and 'data-lane="hook-check"' in base64.b64decode(picture.group(1)).decode(),
             "the report holds no timeline of the first violation")
    # The recorded schedule again: the duplicate comes back. The product's window is wider here:
    # a 1 ms window is met again only now and then when the machine's load has changed since
    # the find, while a listener held mid-claim by the replayed slice keeps a wide one open.
    status, out, _ = c.run(["--replay", c.path("racy.json"), "--index", str(first), "-n", "20", "-p", "2"],
                           fault="racy", extra={**NARROW_SLOW_RACY, "QUARN_STANDIN_RACY_PAUSE_US": "15000"})
    lines = out.splitlines()
    plan = (rf"stream_hook_race_stress: replaying run #{first + 1} of {re.escape(c.path('racy.json'))} 20 times, 2 at once "
            rf"\(aligned schedule, seed {RACY_SEED}: hook \+(\d+\.\d{{3}}) ms, listener held from send's start, "
            rf"let run \d+\.\d{{3}} ms from \1 ms before hook-check's start, then held until hook-check's exit\)")
    c.expect(len(lines) == 2 and re.fullmatch(plan, lines[0]), f"replay plan line: {out!r}")
    reproduced = re.match(r"reproduced (\d+) of 20 times \(duplicate\); ", lines[-1] if lines else "")
    c.expect(status == 1 and reproduced and int(reproduced.group(1)) > 0, f"the replay saw no duplicate: {out!r}")


def write_schedule(c, name, hold, hook_after_send_us=0):
    """A --json file with one run object whose schedule is the one given."""
    schedule = {"seed": 1, "index": 0, "strategy": "aligned", "hook_after_send_us": hook_after_send_us,
                "expected_send_us": 0, "hold": hold}
    with open(c.path(name), "w", encoding="utf-8") as f:
        f.write(json.dumps({"type": "run", "index": 0, "class": "via_stream", "schedule": schedule},
                           separators=(",", ":")) + "\n")


def case_held_listener(c):
    """A listener held until long after hook-check has exited delivers, and is not judged lost.

    send puts the message in only after a second, while hook-check runs as send starts, so only the
    listener can deliver, and it is held until 2.5 s after hook-check's start: past the surfacing wait
    that follows hook-check, had the hold not extended it."""
    write_schedule(c, "held.json", {"release_after_hook_us": 2_500_000, "slice_us": 0}, hook_after_send_us=-60_000_000)
    status, out, _ = c.run(["--replay", c.path("held.json"), "--index", "0", "-n", "1", "-p", "1"],
                           extra={"QUARN_STANDIN_SEND_DELAY_MS": "1000"})
    c.expect(status == 0 and out.splitlines()[-1:] == ["reproduced 1 of 1 times (via stream); via stream 1"],
             f"the held listener's delivery: {out!r}")


def interrupt_while_held(c, signal_number):
    """A replay whose listener is held for 20 s, ended by the signal while the hold lasts: no product
    process is left, stopped or running (a stopped process still dies of SIGKILL, which the
    interrupt path and the death of its parent send)."""
    write_schedule(c, "long-hold.json", {"release_after_hook_us": 20_000_000, "slice_us": 0})
    process = subprocess.Popen([c.program, "--replay", c.path("long-hold.json"), "--index", "0", "-n", "2", "-p", "2"],
                               env=environment(c.tmpdir), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 20
        while not stopped_standins(c.tmpdir) and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.02)
        c.expect(stopped_standins(c.tmpdir), "no held listener was seen")
        os.killpg(process.pid, signal_number)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    what = f"signal {signal_number} while the listener was held"
    for problem in e2e_support.leftover_problems(c.tmpdir, killed=signal_number == signal.SIGKILL):
        c.fail(f"after {what}: {problem}")


def stopped_standins(tmpdir):
    stopped = []
    for pid in e2e_support.standin_processes(tmpdir):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state == "T":
            stopped.append(pid)
    return stopped


def case_held_interrupt(c):
    interrupt_while_held(c, signal.SIGINT)


def case_held_sigkill(c):
    interrupt_while_held(c, signal.SIGKILL)


def case_json_and_svg(c, xmllint):
    status, out, _ = c.run(["-n", "3", "-p", "1", "--json", c.path("runs.json"), "--svg", c.path("chart.svg")])
    records = c.records("runs.json")
    campaign, runs, summary = records[0], records[1:-1], records[-1]
    c.expect(campaign["type"] == "campaign" and all(r["type"] == "run" for r in runs) and summary["type"] == "summary",
             "the campaign object, run objects, then the summary")
    c.expect(summary["campaigns"] == [{k: v for k, v in campaign.items() if k != "type"}],
             f"the summary does not carry the campaign: {summary['campaigns']} {campaign}")
    c.expect(summary["runs"] == len(runs) == 3, f"summary counts {summary['runs']} runs, {len(runs)} run objects")
    c.expect(sum(sum(b[k] for k in ("via_stream", "via_hook_check")) for b in summary["buckets"]) == 3,
             f"bucket counts: {summary['buckets']}")
    # Whether the claims met in 3 runs is the product's timing (under load a held listener's bound
    # can pass before hook-check reaches the message): the status and the bound follow it.
    if summary["contended"]:
        c.expect(status == 0, f"exit status {status} with the claims met")
        c.expect(summary["bound"]["kind"] == "one_sided" and summary["bound"]["upper"] > 0.6,
                 f"3 clean runs bound p only loosely: {summary['bound']}")
    else:
        c.expect(status == 3 and summary["bound"]["kind"] == "none",
                 f"claims never met: exit status {status}, bound {summary['bound']}")
    # The default strategy holds the product: the table, the chart and the summary's rows go by what it varies.
    axis, heading, chart_axis = {"call-hold": ("held_call", "held call", "the call a claimant was held at"),
                                 "aligned": ("slice", "slice µs", "the listener's slice after send (µs)")}[campaign["strategy"]]
    c.expect(summary.get("axis") == axis and sum(r["via_stream"] + r["via_hook_check"] for r in summary["rows"]) == 3,
             f"the summary's rows: {summary.get('axis')} {summary.get('rows')}")
    c.expect(re.search(rf"^{heading}  +runs  via stream", out, re.M), f"the table's heading is not {heading!r}:\n{out}")
    with open(c.path("chart.svg"), encoding="utf-8") as f:
        c.expect(f">{chart_axis}<" in f.read(), f"the chart's axis is not {chart_axis!r}")
    lint = subprocess.run([xmllint, "--noout", c.path("chart.svg")], capture_output=True)
    c.expect(lint.returncode == 0, f"xmllint: {lint.stderr.decode()}")


def case_merge(c):
    contended = 0
    for shard, seed in (("0", "11"), ("1", "12")):
        status, _, _ = c.run(["-n", "2", "-p", "1", "--seed", seed, "--strategy", "aligned", "--json",
                              c.path(f"shard{shard}.json")])
        summary = c.records(f"shard{shard}.json")[-1]
        contended += summary["contended"]
        # Each run's claims met or not, as the summary counts them (a measuring run's release meets hook-check).
        c.expect(status == (0 if summary["contended"] else 3), f"shard {shard}: status {status}, summary {summary}")
    status, out, err = c.run(["--merge", c.path("shard0.json"), c.path("shard1.json"), "--json", c.path("all.json")],
                             expect_status=0 if contended else 3)
    c.expect(out.startswith(f"stream_hook_race_stress: merging 2 shards: {c.path('shard0.json')} (campaign ")
             and "seed 11)" in out.splitlines()[0] and "seed 12)" in out.splitlines()[0], f"merged table:\n{out}")
    bound = (f"0 violations in 4 runs ({contended} in which the claims met): p < " if contended else
             "the claims never met in 4 runs: nothing is proven about the race")
    c.expect(bound in out, f"merged table, expected {bound!r}:\n{out}{err}")
    merged = c.records("all.json")[-1]
    c.expect(merged["runs"] == 4 and merged["seeds"] == [11, 12] and merged["contended"] == contended,
             f"merged summary: {merged}")
    # A shard written before contention was counted gets it from its run objects, counted the same way.
    with open(c.path("shard0.json"), encoding="utf-8") as f:
        objects = [json.loads(line) for line in f if line.strip()]
    for counts in [objects[-1], objects[-1]["totals"]] + objects[-1]["buckets"] + objects[-1].get("rows", []):
        counts.pop("contended", None)
    with open(c.path("older.json"), "w", encoding="utf-8") as f:
        f.write("".join(json.dumps(o) + "\n" for o in objects))
    c.run(["--merge", c.path("older.json"), "--json", c.path("older-merged.json")])
    c.expect(c.records("older-merged.json")[-1]["contended"] == c.records("shard0.json")[-1]["contended"],
             "an older shard's contention, counted from its runs, differs from the campaign's own")

    with open(c.path("shard1.json"), encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    with open(c.path("uniform.json"), "w", encoding="utf-8") as f:
        f.write("".join(lines).replace('"strategy":"aligned"', '"strategy":"uniform"').replace(
            '"campaign_id":"', '"campaign_id":"x'))
    with open(c.path("cut.json"), "w", encoding="utf-8") as f:
        f.write("".join(lines[:-1]))  # a shard killed before its summary
    for args, expected in (
            ([c.path("shard0.json"), c.path("shard0.json")], f"error: '{c.path('shard0.json')}' repeats campaign "),
            ([c.path("shard0.json"), c.path("uniform.json")],
             f"error: '{c.path('shard0.json')}' used strategy aligned but '{c.path('uniform.json')}' used uniform")):
        status, out, err = c.run(["--merge"] + args)
        c.expect(status == 2 and out == "" and err.startswith(expected), f"merge {args}: {status} {err!r}")
    c.run(["--merge", c.path("shard0.json"), c.path("cut.json"), "--json", c.path("rebuilt.json"), "--html",
           c.path("merged.html")], expect_status=0)
    with open(c.path("merged.html"), encoding="utf-8") as f:
        html = f.read()
    c.expect("<h2>A clean run, for comparison</h2>" in html and "merging 2 shards" in html,
             "the merged report lacks its shards or a clean run's timeline")
    rebuilt = c.records("rebuilt.json")[-1]
    c.expect(rebuilt["runs"] == 4 and rebuilt["interrupted"] is True, f"the cut shard is not rebuilt: {rebuilt}")


def case_progress(c):
    # On a terminal: one line redrawn in place, never wider than the terminal less one column.
    script = shutil.which("script")
    for columns in (80, 40):
        command = f"stty cols {columns}; exec " + shlex.join([c.program, "-n", "3", "-p", "1", "--seed", "3"])
        pty = subprocess.run([script, "-q", "-e", "-c", command, "/dev/null"], env=environment(c.tmpdir),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        shown = pty.stdout.decode("utf-8", "replace")
        c.expect(pty.returncode == 0, f"under script at {columns} columns: status {pty.returncode}")
        drawn = [re.split(r"[\r\n]", part)[0] for part in shown.split("\r\x1b[K")[1:]]
        drawn = [text for text in drawn if re.match(r"\d+/3", text)]
        c.expect(drawn and all(text.startswith(("1/3", "2/3", "3/3", "0/3")) for text in drawn),
                 f"no redrawn progress line at {columns} columns: {shown!r}")
        c.expect(all(len(text) < columns for text in drawn),
                 f"a progress line wider than {columns - 1} columns: {[t for t in drawn if len(t) >= columns]}")
        c.check_leftovers(f"the terminal run at {columns} columns")
    # Through a pipe: whole lines, at most one each 5 s of the run (as long as
    # it took here, however loaded the machine), never a carriage return.
    started = time.monotonic()
    _, _, err = c.run(["-d", "6s", "-p", "2", "--seed", "3"], expect_status=0)
    most = int((time.monotonic() - started) // 5)
    lines = err.splitlines()
    c.expect(1 <= len(lines) <= most and all(" runs, " in line and "left" in line for line in lines)
             and "\r" not in err, f"plain progress lines expected on a pipe, at most {most}: {err!r}")


def start_and_signal(c, args, sig, to_group):
    """Starts a campaign, waits until a run has been recorded, and sends it `sig`."""
    process = subprocess.Popen([c.program] + args, env=environment(c.tmpdir), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline:
            if os.path.exists(c.path("end.json")) and len(c.records("end.json")) >= 2:
                break
            time.sleep(0.02)
        (os.killpg if to_group else os.kill)(process.pid, sig)
        out, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


# name -> (arguments, fault, signal sent and whether to the whole group, exit status,
#          the pattern standard output ends with, whether the summary says interrupted; None: no summary)
END_STATES = {
    "finished": (["-n", "3", "-p", "1"], "", None, 0,
                 r"\(one-sided 95 % upper bound\)\n(one-hold interleavings [^\n]*\n)?", False),
    "fail-fast": (["-n", str(RACY_RUNS), "-p", "1", "--seed", str(RACY_SEED), "--fail-fast"],
                  "racy", None, 1, r"stopped at the first violation: [^\n]*\n([^\n]* interleavings [^\n]*\n)?"
                  r"first violation:\n  run #\d+: duplicate, [^\n]*\n(    [^\n]*\n)*?"
                  r"    replay: /\S*stream_hook_race_stress --replay [^\n]*\n", False),
    "SIGINT": (["-n", "50", "-p", "2"], "", (signal.SIGINT, True), -signal.SIGINT,
               r"interrupted: \d+ runs? in flight (was|were) cut short and not counted\n", True),
    "SIGTERM from outside": (["-n", "50", "-p", "2"], "", (signal.SIGTERM, False), -signal.SIGTERM,
                             r"interrupted: \d+ runs? in flight (was|were) cut short and not counted\n", True),
    "SIGTERM from the product": (["-n", "5", "-p", "1"], "send-kills-parent", None, -signal.SIGTERM,
                                 r"no run reached a verdict: nothing is proven\n"
                                 r"interrupted: 1 run in flight was cut short and not counted\n", True),
    "an output that cannot be written": (["-n", "2", "--svg", "/nonexistent/x.svg"], "", None, 2, r"", None),
}


def case_end_states(c):
    for name, (args, fault, sent, status, ending, interrupted) in END_STATES.items():
        if os.path.exists(c.path("end.json")):
            os.remove(c.path("end.json"))
        args = args + ["--json", c.path("end.json")] if interrupted is not None else args
        if sent:
            got, out, err = start_and_signal(c, args, *sent)
            c.check_leftovers(name)
        else:
            got, out, err = c.run(args, fault=fault)
        c.expect(got == status, f"{name}: exit status {got}, expected {status}\nstdout:\n{out}\nstderr:\n{err}")
        c.expect(re.search(ending + r"\Z", out), f"{name}: standard output does not end with {ending!r}:\n{out}")
        if interrupted is None:
            c.expect(out == "" and err.startswith("error: cannot write '/nonexistent/x.svg'"),
                     f"{name}: {out!r} {err!r}")
            continue
        records = c.records("end.json")
        summary = records[-1]
        runs = [r for r in records if r["type"] == "run"]
        c.expect(summary["type"] == "summary" and summary["interrupted"] is interrupted
                 and summary["runs"] == len(runs), f"{name}: summary {summary}")


def rewritten_records(c, name, new_name, keep=None):
    """The --json file as another writer might have written it: keys sorted, other spacing, one object a line;
    `keep` picks the lines kept."""
    with open(c.path(name), encoding="utf-8") as f:
        lines = [json.loads(line) for line in f if line.strip()]
    kept = keep(lines) if keep else lines
    with open(c.path(new_name), "w", encoding="utf-8") as f:
        f.write("".join(json.dumps(o, sort_keys=True, separators=(", ", ": ")) + "\n" for o in kept))


def case_outputs(c):
    """A start that fails touches no earlier output; standard output is an output; records are read as JSON."""
    # Under call-hold two runs are the two recordings, in which the claims never meet (status 3).
    first_status, _, _ = c.run(["-n", "2", "-p", "1", "--seed", "4", "--json", c.path("runs.json")])
    c.expect(first_status in (0, 3), f"a clean campaign of two runs: status {first_status}")
    with open(c.path("runs.json"), encoding="utf-8") as f:
        before = f.read()
    with open(c.path("plain"), "w", encoding="utf-8") as f:
        f.write("a file, not a folder\n")
    status, out, err = c.run(["-n", "1", "--json", c.path("runs.json"), "--svg", c.path("chart.svg"),
                              "--keep", os.path.join(c.path("plain"), "kept")])
    err = without_fallback(err)
    c.expect(status == 2 and out == "" and err == f"error: cannot keep runs in '{os.path.join(c.path('plain'), 'kept')}'"
             f": '{c.path('plain')}' is not a folder\n", f"--keep under a file: {status} {out!r} {err!r}")
    with open(c.path("runs.json"), encoding="utf-8") as f:
        c.expect(f.read() == before, "a start that failed changed the earlier --json file")
    c.expect(not os.path.exists(c.path("chart.svg")), "a start that failed left an --svg file behind")

    # Standard output closed: nothing to print the plan to, so no run starts and no output is opened.
    closed = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&-', c.program, "-n", "1", "--json", c.path("closed.json")],
                            env=environment(c.tmpdir), stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    err = without_fallback(decoded(closed.stderr))
    c.expect(closed.returncode == 2 and err.startswith("error: cannot write to standard output: "),
             f"standard output closed: status {closed.returncode}, stderr {err!r}")
    c.expect(not os.path.exists(c.path("closed.json")), "standard output closed, and the --json file was made")
    c.check_leftovers("standard output closed")

    # Records written with other spacing and key order replay and merge.
    rewritten_records(c, "runs.json", "sorted.json")
    first = json.loads(before.splitlines()[1])
    status, out, err = c.run(["--replay", c.path("sorted.json"), "--index", str(first["index"]), "-n", "1", "-p", "1"])
    c.expect(status == 0 and out.splitlines()[-1:] and out.splitlines()[-1].startswith("reproduced ") and not err,
             f"replay of a rewritten file: {status} {out!r} {err!r}")
    status, out, err = c.run(["--merge", c.path("sorted.json")], expect_status=first_status)
    c.expect(" in 2 runs" in out and not err, f"merge of a rewritten file: {out!r} {err!r}")
    # Killed mid-write: no summary, the last run's line torn. The merge rebuilds from the rest and says what it skipped.
    rewritten_records(c, "runs.json", "torn.json", keep=lambda lines: lines[:-1])
    with open(c.path("torn.json"), "r+", encoding="utf-8") as f:
        text = f.read()
        f.seek(0)
        f.truncate()
        f.write(text[:-30])
    status, out, err = c.run(["--merge", c.path("torn.json")])
    c.expect(status in (0, 3) and " 1 run" in out and err == f"warning: '{c.path('torn.json')}' line 3: not JSON, "
             "skipped\n", f"merge of a torn file: {status} {out!r} {err!r}")
    # A line gone wrong that the replay needs: named, and refused.
    with open(c.path("torn.json"), "a", encoding="utf-8") as f:
        f.write("\n")
    last = json.loads(before.splitlines()[2])["index"]
    status, out, err = c.run(["--replay", c.path("torn.json"), "--index", str(last)])
    c.expect(status == 2 and out == "" and err == f"error: '{c.path('torn.json')}': no run with index {last} among "
             "the lines that can be read; line 3 is not JSON\n", f"replay of a torn run: {status} {out!r} {err!r}")


def case_environment(c):
    """The campaign records the product's environment by name and hash; a replay without a variable
    the recorded run had, or with another value, says so before it runs; the shell's and the
    terminal's own variables, which differ by nature, are not compared."""
    secret = "a value that must not be written"
    c.run(["-n", "1", "-p", "1", "--strategy", "uniform", "--json", c.path("runs.json")],
          extra={"SHR_E2E_SECRET": secret, "SHR_E2E_CHANGED": "1", **CLAIMS_MEET}, expect_status=0)
    with open(c.path("runs.json"), encoding="utf-8") as f:
        text = f.read()
    campaign = c.records("runs.json")[0]
    recorded = campaign.get("environment") or {}
    c.expect(secret not in text, "a variable's value was written into the records")
    c.expect(re.fullmatch(r"[0-9a-f]{16}", recorded.get("SHR_E2E_SECRET", "")) and list(recorded) == sorted(recorded),
             f"the campaign's environment: {recorded}")
    c.expect("DORV_HOME" not in recorded and "HOME" not in recorded,
             f"variables the scenario sets are recorded: {sorted(recorded)}")
    index = str(c.records("runs.json")[1]["index"])
    status, out, err = c.run(["--replay", c.path("runs.json"), "--index", index, "-n", "1", "-p", "1"],
                             extra={"SHR_E2E_CHANGED": "2", "SHR_E2E_ADDED": "x", "OLDPWD": "/elsewhere",
                                    "SHLVL": "7", "TERM": "dumb", **CLAIMS_MEET})
    prefix = "warning: the product's environment differs from the recorded run's: "
    expected = [prefix + "SHR_E2E_ADDED is set here but was not in the recorded run",
                prefix + "SHR_E2E_CHANGED has another value here",
                prefix + "SHR_E2E_SECRET is not set here"]
    c.expect(status == 0 and err.splitlines() == expected and out.startswith("stream_hook_race_stress: replaying "),
             f"replay under another environment: {status} {out!r} {err!r}")
    status, out, err = c.run(["--replay", c.path("runs.json"), "--index", index, "-n", "1", "-p", "1"],
                             extra={"SHR_E2E_SECRET": secret, "SHR_E2E_CHANGED": "1", "SHLVL": "9", **CLAIMS_MEET})
    c.expect(status == 0 and err == "", f"replay under the same environment but the shell's: {status} {err!r}")


def case_kept_product_files(c):
    """A kept run holds the product's own files of its agent as the run left them: under the
    duplicate fault the message was never claimed, so it is still in the inbox."""
    keep = c.path("kept")
    c.run(["-n", "1", "-p", "1", "--strategy", "uniform", "--keep", keep, "--json", c.path("runs.json")],
          fault="duplicate", expect_status=1)
    records = c.records("runs.json")
    campaign, run = records[0], records[1]
    product = os.path.join(keep, campaign["campaign_id"], f"run-{run['index'] + 1}", "product")
    c.expect(os.path.isdir(os.path.join(product, "inbox")) and os.path.isdir(os.path.join(product, "claimed")),
             f"the kept product folder lacks inbox/ or claimed/: {os.listdir(product) if os.path.isdir(product) else None}")
    try:
        with open(os.path.join(product, "info.json"), encoding="utf-8") as f:
            info = json.load(f)
    except (OSError, ValueError) as error:
        c.fail(f"the kept info.json cannot be read: {error}")
        info = {}
    c.expect(isinstance(info.get("session_id"), str), f"the kept info.json: {info}")
    messages = []
    for name in os.listdir(os.path.join(product, "inbox")) if os.path.isdir(os.path.join(product, "inbox")) else []:
        with open(os.path.join(product, "inbox", name), encoding="utf-8", errors="replace") as f:
            messages.append(f.read())
    c.expect(any(run["body"] in m for m in messages), f"the unclaimed message is not in the kept inbox: {messages}")
    c.expect(not os.path.exists(os.path.join(os.path.dirname(product), "product-left-out.txt")),
             "a small store was cut short")
    # A campaign whose runs were all clean keeps nothing, not even its folder.
    c.run(["-n", "1", "-p", "1", "--strategy", "uniform", "--keep", c.path("clean")], extra=CLAIMS_MEET,
          expect_status=0)
    c.expect(not os.path.exists(c.path("clean")), "a campaign with nothing to keep made its folder")


JUNIT_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "junit.xsd")

# name -> (fault, exit status, failures, skipped, the failure message's start or None)
JUNIT_CAMPAIGNS = {
    "clean": ("", 0, "0", "0", None),
    "violating": ("duplicate", 1, "1", "0", "2 violations in 2 runs (2 in which the claims met): p = 100.00 %"),
    "unjudged": ("send-fails", 3, "0", "1", None),
}


def check_junit(c, xmllint, name, failures, skipped, message):
    import xml.etree.ElementTree as ElementTree
    lint = subprocess.run([xmllint, "--noout", "--schema", JUNIT_SCHEMA, c.path(name)], capture_output=True, text=True)
    c.expect(lint.returncode == 0, f"{name} does not validate: {lint.stderr}")
    suite = ElementTree.parse(c.path(name)).getroot().find("testsuite")
    c.expect(suite.get("tests") == "1" and suite.get("failures") == failures and suite.get("skipped") == skipped,
             f"{name}: suite {suite.attrib}, expected failures {failures}, skipped {skipped}")
    cases = suite.findall("testcase")
    if skipped == "1":
        c.expect(not cases, f"{name}: a skipped campaign has a test case")
        return None
    c.expect(len(cases) == 1 and cases[0].get("name") == "stream_and_hook_check_deliver_exactly_once"
             and cases[0].get("classname") == "stream_hook_race_stress", f"{name}: test cases {cases}")
    failure = cases[0].find("failure") if cases else None
    if message is None:
        c.expect(failure is None, f"{name}: a failure in a clean campaign")
    else:
        c.expect(failure is not None and failure.get("message", "").startswith(message),
                 f"{name}: failure {None if failure is None else failure.attrib}, expected {message!r}")
    return cases[0].findtext("system-out") if cases else None


def case_junit(c, xmllint):
    for name, (fault, status, failures, skipped, message) in JUNIT_CAMPAIGNS.items():
        c.run(["-n", "2", "-p", "1", "--strategy", "uniform", "--json", c.path(f"{name}.json"),
               "--junit", c.path(f"{name}.xml")], fault=fault, extra=CLAIMS_MEET, expect_status=status)
        output = check_junit(c, xmllint, f"{name}.xml", failures, skipped, message)
        if name == "violating":
            # The record's path as the program names it (under Wine, in the Windows form).
            c.expect(output and output.count("replay: ") == 2 and re.search(r"--replay \S*violating\.json'? ", output),
                     f"the failure's output lacks the violations' replay commands: {output!r}")
    # A merge's verdict: a violation in any shard fails it.
    c.run(["--merge", c.path("clean.json"), c.path("violating.json"), "--junit", c.path("merged.xml")],
          expect_status=1)
    check_junit(c, xmllint, "merged.xml", "1", "0", "2 violations in ")


def case_call_hold_claims(c):
    """The call-hold strategy, the default wherever the product's calls can be watched: the complete
    one-hold verdict against the correct stand-in; a check-then-act claim with no pause at all found
    within the two recordings and one hold, located and replayed; nothing left after SIGKILL while
    held (under Wine, the end of the process that debugs the product, and the next program's removal
    of its sandbox)."""
    status, out, _ = c.run(["-n", "30", "-p", "2", "--seed", "3", "--json", c.path("correct.json")], expect_status=0)
    c.expect(re.match(r"stream_hook_race_stress: 30 runs, 2 at once, strategy call-hold, seed 3, ", out),
             f"plan line: {out!r}")
    # A schedule whose call did not come in two runs (the listener's look for its stop request
    # falls before or after its claim, by where its loop was held) is counted apart.
    verdict = COMPLETE_VERDICT.search(out)
    c.expect(verdict and int(verdict.group(1)) == int(verdict.group(2)) + int(verdict.group(3)),
             f"no complete verdict against the correct stand-in:\n{out}")
    explored = c.records("correct.json")[-1].get("exploration") or {}
    unreached = int(verdict.group(5) or 0) if verdict else None
    c.expect(explored.get("complete") is True and explored.get("one_hold_violated") == 0
             and explored.get("one_hold_unreached") == unreached, f"summary's exploration: {explored}")

    no_pause = {"QUARN_STANDIN_RACY_PAUSE_US": "0"}
    c.run(["-n", "20", "-p", "1", "--seed", "4", "--fail-fast", "--json", c.path("racy.json")], fault="racy",
          extra=no_pause, expect_status=1)
    runs = [r for r in c.records("racy.json") if r["type"] == "run"]
    duplicates = [r for r in runs if r["class"] == "duplicate"]
    c.expect(duplicates and duplicates[0]["index"] <= 2,
             f"the listener's mark held: a duplicate by the third run, got {[(r['index'], r['class']) for r in runs]}")
    if not duplicates:
        return
    first = duplicates[0]
    window = first.get("race_window") or ""
    # The call before the mark: the stand-in's read of the message (its open or its fstat), or on
    # Windows the library's look whether the rename's target exists. Its occurrence is named when
    # the claim makes the same call more than once.
    c.expect(re.fullmatch(r"the listener made `(openat [^`]*inbox/|newfstatat [^`]*(inbox|claimed)/)[^`]*`( \(#\d+\))? "
                          r"and was held before "
                          r"`rename [^`]*inbox/[^`]* "
                          r"-> [^`]*claimed/[^`]*`; hook-check made \d+ calls meanwhile, up to `rename [^`]*`: "
                          r"the listener's claim is not atomic between these two calls", window),
             f"race window: {window!r}")
    status, out, _ = c.run(["--replay", c.path("racy.json"), "--index", str(first["index"]), "-n", "3", "-p", "1"],
                           fault="racy", extra=no_pause, expect_status=1)
    c.expect(out.splitlines()[-1:] and out.splitlines()[-1].startswith("reproduced 3 of 3 times (duplicate)"),
             f"replay of the held mark: {out!r}")

    # The listener held at its mark while hook-check hangs: SIGKILL of the program leaves nothing.
    schedule = {"seed": 1, "index": 0, "strategy": "call-hold", "hook_after_send_us": 0, "expected_send_us": 0,
                "hold": None, "calls": {"listener": {"call": first["schedule"]["calls"]["listener"]["call"],
                                                     "occurrence": 1}, "hook": None, "bound_us": 50_000_000}}
    with open(c.path("held.json"), "w", encoding="utf-8") as f:
        f.write(json.dumps({"type": "run", "index": 0, "class": "duplicate", "schedule": schedule}) + "\n")
    process = subprocess.Popen([c.program, "--replay", c.path("held.json"), "--index", "0", "-n", "1", "-p", "1"],
                               env=environment(c.tmpdir, "hook-hang"), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        # hook-check starts once the listener waits at its mark.
        deadline = time.monotonic() + 60
        while not hook_checks(c.tmpdir) and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.02)
        c.expect(hook_checks(c.tmpdir), "hook-check never started: the listener was not held at its mark")
        os.killpg(process.pid, signal.SIGKILL)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if os.environ.get("SHR_NATIVE"):
        for problem in e2e_support.leftover_problems(c.tmpdir, killed=True):
            c.fail(f"after SIGKILL while the listener was held at a call: {problem}")
    else:
        # A Windows program killed outright: its product processes end with it (its debugger's
        # kill-on-exit, its jobs' kill-on-close); its sandbox, and the marker beside it, stay
        # until the next program starts, which removes them (its own run checks for leftovers).
        left = e2e_support.lingering(lambda: e2e_support.standin_processes(c.tmpdir), e2e_support.KILLED_GRACE_S)
        c.expect(not left, f"after SIGKILL while the listener was held at a call: stand-in processes left: {left}")
        left = e2e_support.sandboxes(c.tmpdir)
        c.expect(len(left) == 2 and left[0] + ".shr-in-use" == left[1],
                 f"the killed program's sandbox and its marker: {left}")
        c.run(["-n", "1", "-p", "1", "--seed", "1"], expect_status=3)  # one run proves nothing




def case_call_hold(c, launcher):
    """The call-hold strategy (Linux): claims it cannot see said unseen, and the fallback where
    seccomp is refused."""
    # The duplicate fault's claimants only read the message: no recorded call could mark it. Said
    # unseen, no complete verdict, and the rest of the campaign runs aligned, said in one line.
    _, out, err = c.run(["-n", "5", "-p", "1", "--seed", "6", "--json", c.path("unseen.json")], fault="duplicate",
                        expect_status=1)
    c.expect("\nneither claim made a watched call that could mark the message: they are made where this program "
             "cannot see, such as another process's memory; holds at calls cannot test them\n" in out
             and "every one of" not in out, f"unseen claims:\n{out}")
    fall_back = ("stream_hook_race_stress: neither claim can be seen at its calls: strategy aligned for the rest of "
                 "the campaign\n")
    c.expect(err.count(fall_back) == 1, f"the fall-back to aligned, said once:\n{err}")
    explored = c.records("unseen.json")[-1].get("exploration") or {}
    c.expect(explored.get("complete") is False and explored.get("reason") == "claims_unseen",
             f"summary's exploration: {explored}")
    strategies = [r["schedule"]["strategy"] for r in sorted((r for r in c.records("unseen.json") if r["type"] == "run"),
                                                            key=lambda r: r["index"])]
    c.expect(strategies == ["call-hold", "call-hold", "aligned", "aligned", "aligned"],
             f"the runs' strategies: {strategies}")

    refused = [launcher, c.program, "-n", "1", "-p", "1"]
    # args, exit status, the start of standard error, the start of standard output
    for args, status, expected_err, expected_out in (
            (refused, 0, r"stream_hook_race_stress: the product's calls cannot be watched here \(seccomp[^\n]*\): "
                         r"strategy aligned\n", r"stream_hook_race_stress: 1 run, 1 at once, strategy aligned, seed "),
            (refused + ["--strategy", "call-hold"], 2, r"error: --strategy call-hold: ", r"\Z")):
        run = subprocess.run(args, env=environment(c.tmpdir, extra=CLAIMS_MEET), stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=120)
        out, err = decoded(run.stdout), decoded(run.stderr)
        c.expect(run.returncode == status and re.match(expected_err, err) and re.match(expected_out, out),
                 f"{args[2:]} where seccomp is refused: status {run.returncode}\nstdout:\n{out}\nstderr:\n{err}")


def case_call_hold_shapes(c):
    """Claims of other shapes under the call-hold strategy (Linux): a correct claim under a lock (a
    claimant held inside it blocks the other until the hold's bound) is never turned into a failure;
    a lock around the check alone leaves the race outside it, and a claim on a worker thread or
    printed before its mark is found."""
    no_pause = {"QUARN_STANDIN_RACY_PAUSE_US": "0"}
    for name, knobs, violated in (
            ("locked", {"QUARN_STANDIN_CLAIM_LOCK": "1"}, False),
            ("racy-locked", {"QUARN_STANDIN_CLAIM_LOCK": "1", **no_pause}, False),
            ("racy-outside-lock", {"QUARN_STANDIN_CLAIM_LOCK": "1", "QUARN_STANDIN_LOCK_OUTSIDE": "1", **no_pause}, True),
            ("racy-thread", {"QUARN_STANDIN_CLAIM_THREAD": "1", **no_pause}, True),
            ("racy-print-first", {"QUARN_STANDIN_PRINT_FIRST": "1", **no_pause}, True)):
        fault = "racy" if "RACY_PAUSE_US" in str(knobs) else ""
        # A correct shape runs every one-hold schedule; a racy one stops at its first violation.
        runs = ["-n", "30", "--fail-fast"] if violated else ["-n", "24"]
        status, out, _ = c.run(runs + ["-p", "2", "--seed", "6", "--json", c.path(f"{name}.json")], fault=fault,
                               extra=knobs, expect_status=1 if violated else 0)
        summary = c.records(f"{name}.json")[-1]
        other = sum(summary["totals"][k] for k in ("setup_failure", "product_failure", "bound_hit"))
        c.expect(other == 0 and (summary["violations"] > 0) == violated,
                 f"{name}: {summary['violations']} violations, {other} other runs, expected "
                 f"{'some' if violated else 'none'}:\n{out}")


def case_call_hold_database(c, product):
    """A claim in an embedded database (a query, then an update; WAL journal) under the call-hold
    strategy (Linux): its record locks are named by kind, so the racy form (an update of whatever
    the query found) breaks under the first one-hold schedule, the listener held before its first
    write to the journal; the correct form (an update of untaken rows only) gets a complete verdict."""
    args = ["--product", product, "-p", "1", "--seed", "3"]
    status, out, _ = c.run(args + ["-n", "12", "--fail-fast", "--json", c.path("racy.json")],
                           extra={"SQLITE_PRODUCT_CLAIM": "racy"}, expect_status=1)
    runs = [r for r in c.records("racy.json") if r["type"] == "run"]
    duplicates = [r for r in runs if r["class"] == "duplicate"]
    # By the third run: the first one-hold schedule, or a recording run whose claims raced unheld.
    c.expect(duplicates and duplicates[0]["index"] <= 2,
             f"the racy claim: a duplicate by the third run, got {[(r['index'], r['class']) for r in runs]}")
    calls = [call["call"] for run in runs for call in (run.get("calls") or {}).get("listener", [])]
    c.expect(any(re.fullmatch(r"fcntl F_SETLK F_WRLCK 120\+1 \.dorv/quarnhold/<agent>/store\.db-shm", call)
                 for call in calls) and
             any(re.fullmatch(r"fcntl F_SETLK F_UNLCK 120\+1 \.dorv/quarnhold/<agent>/store\.db-shm", call)
                 for call in calls), f"the listener's locks by kind: {calls}")
    if duplicates and duplicates[0]["index"] == 2:
        window = duplicates[0].get("race_window") or ""
        c.expect(re.search(r"held before `pwrite64 \.dorv/quarnhold/<agent>/store\.db-wal`", window),
                 f"race window: {window!r}")

    status, out, _ = c.run(args[:2] + ["-p", "2", "--seed", "3", "-n", "80", "--json", c.path("correct.json")],
                           expect_status=0)
    verdict = COMPLETE_VERDICT.search(out)
    summary = c.records("correct.json")[-1]
    other = sum(summary["totals"][k] for k in ("setup_failure", "product_failure", "bound_hit"))
    explored = summary.get("exploration") or {}
    c.expect(verdict and summary["violations"] == 0 and other == 0 and explored.get("complete") is True,
             f"the correct claim: {summary['violations']} violations, {other} other runs, exploration "
             f"{explored}:\n{out}")


def case_daemon(c):
    """A listener whose daemon serves send, hook-check and its polls (the stand-in's daemon shape):
    the daemon lives across each run's send and hook-check, so a short campaign under the default
    strategy has no run that could not be judged, and no process of it is left (every run's
    leftover scan). Over a Unix socket where the program runs natively, and over loopback TCP
    (the form that runs under Wine)."""
    for transport in ["unix", "tcp"] if os.environ.get("SHR_NATIVE") else ["tcp"]:
        name = f"daemon-{transport}"
        _, out, err = c.run(["-n", "10", "-p", "2", "--seed", "3", "--json", c.path(f"{name}.json")],
                            extra={"QUARN_STANDIN_DAEMON": transport}, expect_status=0)
        summary = c.records(f"{name}.json")[-1]
        other = sum(summary["totals"][k] for k in ("setup_failure", "product_failure", "bound_hit"))
        c.expect(other == 0 and summary["violations"] == 0,
                 f"{name}: {summary['violations']} violations, {other} runs not judged, expected none:\n{out}{err}")


def hook_checks(tmpdir):
    """The running stand-in processes of tmpdir that are hook-check runs."""
    found = []
    for pid in e2e_support.standin_processes(tmpdir):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"hook-check" in f.read():
                    found.append(pid)
        except OSError:
            continue
    return found


CASES = {
    "command-line": case_command_line,
    "seed": case_seed,
    "classification": case_classification,
    "racy": case_racy,
    "held-listener": case_held_listener,
    "held-interrupt": case_held_interrupt,
    "held-sigkill": case_held_sigkill,
    "json-svg": case_json_and_svg,
    "merge": case_merge,
    "progress": case_progress,
    "end-states": case_end_states,
    "outputs": case_outputs,
    "junit": case_junit,
    "call-hold-claims": case_call_hold_claims,
    "call-hold": case_call_hold,
    "call-hold-shapes": case_call_hold_shapes,
    "call-hold-database": case_call_hold_database,
    "environment": case_environment,
    "kept-product": case_kept_product_files,
    "daemon": case_daemon,
}


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in CASES:
        sys.exit(__doc__ + f"\ncases: {', '.join(CASES)}")
    program, case = sys.argv[1], sys.argv[2]
    tmpdir = tempfile.mkdtemp(prefix=f"shr-stress-{case}-")
    try:
        c = Case(program, tmpdir)
        if case in ("json-svg", "racy", "junit", "call-hold", "call-hold-database"):
            CASES[case](c, sys.argv[3])
        else:
            CASES[case](c)
    except CaseStopped:
        pass
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)
    e2e_support.report_cases([(case, c.problems)])


if __name__ == "__main__":
    main()
