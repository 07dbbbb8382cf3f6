#!/usr/bin/env python3
"""Runs the built check program with the JSON and XML report formats.

    report_formats_e2e.py PROGRAM XMLLINT SCHEMA CASE

Each case runs the program once against the stand-in product, in a fresh
temporary folder and with the runner's own variables cleared, and compares
its standard output byte for byte, with the run's durations (and, for a
failing check, the captured failure text) masked after checking their form.
Every JSON line must parse on its own; every XML document must be well formed
and valid against SCHEMA.
"""

import json
import re
import subprocess
import sys

from e2e_support import finish
import e2e_support

CHECK = "stream_and_hook_check_deliver_exactly_once"
UNSTABLE = ["-Zunstable-options"]
# Shortest decimal without exponent, as every duration is written.
DECIMAL = r"(?:0|[1-9][0-9]*)(?:\.[0-9]*[1-9])?"
# The failure's header names the check's source path, as the listing does.
FAILURE_HEADER = re.compile(f"^thread '{CHECK}' " + r"\(\d+\) panicked at " + re.escape("tests\\stream_hook_race")
                            + r":\d+:\d+:$", re.M)
FAILURE_LINES = [
    "assertion `left == right` failed: exactly-once invariant violated: stream_count=1 hook_count=1 "
    "(expected total=1)",
    "  left: 2",
    " right: 1",
]

STARTED = '{ "type": "suite", "event": "started", "test_count": 1 }\n'
CHECK_STARTED = f'{{ "type": "test", "event": "started", "name": "{CHECK}" }}\n'
CHECK_OK = f'{{ "type": "test", "name": "{CHECK}", "event": "ok" }}\n'
SUITE_OK = ('{ "type": "suite", "event": "ok", "passed": 1, "failed": 0, "ignored": 0, "measured": 0, '
            '"filtered_out": 0, "exec_time": T }\n')
SUITE_FAILED = ('{ "type": "suite", "event": "failed", "passed": 0, "failed": 1, "ignored": 0, "measured": 0, '
                '"filtered_out": 0, "exec_time": T }\n')

XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'


def suite_xml(failures, entry):
    return (XML_DECLARATION + '<testsuites><testsuite name="test" package="test" id="0" errors="0" '
            f'failures="{failures}" tests="1" skipped="0" >' + entry
            + "<system-out/><system-err/></testsuite></testsuites>\n")


def json_escaped(text):
    """The report's escape table, applied to the UTF-8 bytes of `text`."""
    named = {0x08: "\\b", 0x09: "\\t", 0x0A: "\\n", 0x0C: "\\f", 0x0D: "\\r", 0x22: '\\"', 0x5C: "\\\\"}
    out = []
    for byte in text.encode():
        if byte in named:
            out.append(named[byte])
        elif byte < 0x20 or byte == 0x7F:
            out.append(f"\\u{byte:04x}")
        else:
            out.append(chr(byte))
    return "".join(out).encode("latin-1").decode()


def cdata(text):
    text = text.replace("]]>", "]]]]><![CDATA[>").replace("<?", "<]]><![CDATA[?")
    text = text.replace("\n", "]]>&#xA;<![CDATA[").replace("<![CDATA[]]>", "")
    return "<![CDATA[" + text + "]]>"


def run(program, args, fault=None):
    extra = {"CHECK_UNSTABLE": "1", **({"QUARN_STANDIN_FAULT": fault} if fault else {})}
    ran = e2e_support.run([program] + args, extra, timeout=90)
    return ran.status, ran.out, ran.err


def mask_times(text, problems, before):
    """Replaces each duration that follows `before` by T, after checking that it is a plain decimal."""
    def one(match):
        if not re.fullmatch(DECIMAL, match.group(2)):
            problems.append(f"duration not in plain decimal form: {match.group(2)}")
        return match.group(1) + "T"
    return re.sub("(" + re.escape(before) + r')([^ ,"}]+)', one, text)


def parse_json_lines(text, problems):
    objects = []
    for line in text.splitlines():
        try:
            objects.append(json.loads(line))
        except ValueError as error:
            problems.append(f"line is not JSON ({error}): {line!r}")
    return objects


def check_failure_text(captured, problems):
    """The captured failure message holds its header and the assertion's lines, whole and in order."""
    if not FAILURE_HEADER.search(captured):
        problems.append(f"captured output lacks the failure header naming the check's source path:\n{captured}")
    lines = captured.split("\n")
    positions = [lines.index(line) if line in lines else -1 for line in FAILURE_LINES]
    if -1 in positions or positions != sorted(positions):
        problems.append(f"captured output lacks the assertion:\n{captured}")


def xmllint(xmllint_path, schema, document, problems):
    for args in (["--noout", "-"], ["--noout", "--schema", schema, "-"]):
        done = subprocess.run([xmllint_path] + args, input=document.encode(), capture_output=True)
        if done.returncode != 0:
            problems.append(f"xmllint {' '.join(args)}: {done.stderr.decode()}")


def json_case(program, args, expected, fault=None, status=0):
    def case(problems):
        code, out, err = run(program, UNSTABLE + ["--format", "json"] + args, fault)
        if code != status:
            problems.append(f"exit status {code}, expected {status}; stderr:\n{err}")
        objects = parse_json_lines(out, problems)
        if fault:  # the failing check's line carries its captured output
            result = next((o for o in objects if o.get("event") == "failed" and o.get("type") == "test"), {})
            captured = result.get("stdout", "")
            check_failure_text(captured, problems)
            out = out.replace(f'"stdout": "{json_escaped(captured)}"', '"stdout": "OUTPUT"', 1)
        masked = mask_times(out, problems, '"exec_time": ')
        if masked != expected:
            problems.append(f"report differs:\n--- got\n{masked}--- expected\n{expected}")
    return case


def junit_case(program, xmllint_path, schema, args, expected, fault=None, status=0):
    def case(problems):
        code, out, err = run(program, UNSTABLE + ["--format", "junit"] + args, fault)
        if code != status:
            problems.append(f"exit status {code}, expected {status}; stderr:\n{err}")
        if out.count("\n") != 1 or not out.endswith("\n"):
            problems.append("the document is not one line ending in one line feed")
        xmllint(xmllint_path, schema, out, problems)
        if fault:
            match = re.search(r"<system-out>(.*?)</system-out></testcase>", out)
            section = match.group(1) if match else ""
            captured = re.sub(r"<!\[CDATA\[(.*?)\]\]>", r"\1", section.replace("&#xA;", "\n"))
            check_failure_text(captured, problems)
            if section != cdata(captured):
                problems.append(f"captured output is not in CDATA form: {section}")
            out = out.replace(section, "OUTPUT", 1)
        # Without the time options every time is exactly 0.
        masked = mask_times(out, problems, ' time="') if "--report-time" in args else out
        if masked != expected:
            problems.append(f"report differs:\n--- got\n{masked}--- expected\n{expected}")
    return case


def cases(program, xmllint_path, schema):
    passing_xml = suite_xml(0, f'<testcase classname="integration" name="{CHECK}" time="0"/>')
    return {
        "json-pass": json_case(program, [], STARTED + CHECK_STARTED + CHECK_OK + SUITE_OK),
        "json-fail": json_case(
            program, [],
            STARTED + CHECK_STARTED
            + f'{{ "type": "test", "name": "{CHECK}", "event": "failed", "stdout": "OUTPUT" }}\n' + SUITE_FAILED,
            fault="duplicate", status=101),
        "json-list": json_case(
            program, ["--list"],
            '{ "type": "suite", "event": "discovery" }\n'
            f'{{ "type": "test", "event": "discovered", "name": "{CHECK}", "ignore": false, "ignore_message": "", '
            '"source_path": "tests\\\\stream_hook_race", "start_line": 117, "start_col": 4, "end_line": 117, '
            '"end_col": 46 }\n'
            '{ "type": "suite", "event": "completed", "tests": 1, "benchmarks": 0, "total": 1, "ignored": 0 }\n'),
        # The check prints nothing, so even with the option there is no "stdout".
        "json-show-output": json_case(program, ["--show-output"], STARTED + CHECK_STARTED + CHECK_OK + SUITE_OK),
        "json-report-time": json_case(
            program, ["--report-time"],
            STARTED + CHECK_STARTED + f'{{ "type": "test", "name": "{CHECK}", "event": "ok", "exec_time": T }}\n'
            + SUITE_OK),
        "json-shuffle-seed": json_case(
            program, ["--shuffle-seed", "42"],
            '{ "type": "suite", "event": "started", "test_count": 1, "shuffle_seed": 42 }\n' + CHECK_STARTED
            + CHECK_OK + SUITE_OK),
        "junit-pass": junit_case(program, xmllint_path, schema, [], passing_xml),
        "junit-show-output": junit_case(program, xmllint_path, schema, ["--show-output"], passing_xml),
        "junit-report-time": junit_case(
            program, xmllint_path, schema, ["--report-time"],
            suite_xml(0, f'<testcase classname="integration" name="{CHECK}" time="T"/>')),
        "junit-fail": junit_case(
            program, xmllint_path, schema, [],
            suite_xml(1, f'<testcase classname="integration" name="{CHECK}" time="0"><failure type="assert"/>'
                         "<system-out>OUTPUT</system-out></testcase>"),
            fault="duplicate", status=101),
    }


def junit_list(program):
    """The XML format has no listing of its own: it lists in the console form."""
    def case(problems):
        code, out, err = run(program, UNSTABLE + ["--format", "junit", "--list"])
        expected = f"{CHECK}: test\n\n1 test, 0 benchmarks\n"
        if code != 0 or out != expected:
            problems.append(f"exit status {code}, listing:\n{out}--- expected\n{expected}stderr:\n{err}")
    return case


def main():
    program, xmllint_path, schema, name = sys.argv[1:5]
    table = cases(program, xmllint_path, schema)
    table["junit-list"] = junit_list(program)
    if name not in table:
        sys.exit(f"unknown case {name}; known: {' '.join(table)}")
    problems = []
    table[name](problems)
    finish(name, problems)


if __name__ == "__main__":
    main()
