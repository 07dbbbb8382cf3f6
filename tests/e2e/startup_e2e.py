#!/usr/bin/env python3
"""The program starts without the backtrace resolver: listing the checks
loads no libdw (nor what libdw brings in), as the dynamic loader's own trace
shows; a failure with a backtrace then loads it and names the frames.

usage: startup_e2e.py <stream_hook_race>
"""
import os
import subprocess
import sys
import tempfile

import e2e_support

PROGRAM = sys.argv[1]


def loaded_libraries(args, env):
    """The shared objects the dynamic loader opened for a run, and its output."""
    with tempfile.TemporaryDirectory() as tmp:
        base = e2e_support.environment(tmp, dict(env, LD_DEBUG="files", LD_DEBUG_OUTPUT=os.path.join(tmp, "loader")),
                                       drop=("LD_",))
        proc = subprocess.run([PROGRAM, *args], env=base, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        trace = "".join(open(os.path.join(tmp, name)).read() for name in os.listdir(tmp) if name.startswith("loader"))
    opened = {line.split("file=")[1].split()[0] for line in trace.splitlines() if "file=" in line}
    return opened, proc.stdout.decode() + proc.stderr.decode()


def main():
    problems = []
    opened, output = loaded_libraries(["--list"], {})
    if "libstdc++.so.6" not in opened:
        problems.append(f"the loader's trace shows no libstdc++, so it cannot show libdw either: {opened}")
    if any(name.startswith("libdw") for name in opened):
        problems.append(f"--list loaded libdw: {sorted(opened)}")

    opened, output = loaded_libraries([], {"QUARN_STANDIN_FAULT": "duplicate", "CHECK_BACKTRACE": "1"})
    if "libdw.so.1" not in opened:
        problems.append(f"a backtrace did not load libdw: {sorted(opened)}")
    if "stack backtrace:\n" not in output or "frames without names" in output:
        problems.append(f"the backtrace is not resolved: {output}")

    e2e_support.finish("startup", problems)


main()
