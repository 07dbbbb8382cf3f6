#!/usr/bin/env python3
"""The programs installed, and the project inside another project's build.

    reuse_e2e.py install CMAKE BUILD_DIR
    reuse_e2e.py subproject CMAKE SOURCE_DIR

install: `cmake --install` of the build into a scratch prefix puts exactly the
two programs under bin/, and the installed check runs and passes.
subproject: a tiny project that has its own product target and adds this one
with add_subdirectory configures only the programs (no tests, benchmarks or
stand-in), and the check's product path is the file of that target. The
project has targets of its own named as our folders are (libraries `platform`
and `runner`, custom targets `race_check`, `stress` and `layering`): it still
configures, its own libraries build, and our programs link our libraries,
not its.
"""
import json
import os
import subprocess
import sys
import tempfile

import e2e_support
from e2e_support import expect_equal, expect_true, finish


def case_install(cmake, build):
    problems = []
    with tempfile.TemporaryDirectory(prefix="shr-install-") as prefix:
        done = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True, text=True)
        expect_equal(problems, "cmake --install status", done.returncode, 0)
        bin_dir = os.path.join(prefix, "bin")
        installed = sorted(os.listdir(bin_dir)) if os.path.isdir(bin_dir) else []
        expect_equal(problems, "installed programs", installed, ["stream_hook_race", "stream_hook_race_stress"])
        if not problems:
            ran = e2e_support.run([os.path.join(bin_dir, "stream_hook_race")])
            expect_equal(problems, "installed check status", ran.status, 0)
            expect_true(problems, "installed check passes", "test result: ok. 1 passed;" in ran.out, ran.out + ran.err)
            ran = e2e_support.run([os.path.join(bin_dir, "stream_hook_race_stress"), "--help"])
            expect_equal(problems, "installed stress program's --help status", ran.status, 0)
        if problems:
            problems.append(f"install output:\n{done.stdout}{done.stderr}")
    finish("install", problems)


INCLUDING_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(including LANGUAGES CXX)
add_library(platform STATIC platform.cpp)
add_library(runner STATIC runner.cpp)
add_custom_target(race_check)
add_custom_target(stress)
add_custom_target(layering)
add_executable(quarn quarn.cpp)
target_link_libraries(quarn PRIVATE platform runner)
set(PRODUCT_EXECUTABLE quarn)
add_subdirectory("{source}" stream_hook_race)
"""

# The including project's own sources: each file and its text.
INCLUDING_SOURCES = {
    "platform.cpp": "int host_platform() { return 1; }\n",
    "runner.cpp": "int host_runner() { return 2; }\n",
    "quarn.cpp": "int host_platform();\nint host_runner();\nint main() { return host_platform() + host_runner() - 3; }\n",
}


def case_subproject(cmake, source):
    problems = []
    with tempfile.TemporaryDirectory(prefix="shr-subproject-") as folder:
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
            f.write(INCLUDING_PROJECT.format(source=source))
        for name, text in INCLUDING_SOURCES.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        build = os.path.join(folder, "build")
        done = subprocess.run([cmake, "-S", folder, "-B", build, "-G", "Ninja", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
                              capture_output=True, text=True)
        expect_equal(problems, "configure status", done.returncode, 0)
        if done.returncode == 0:
            targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True)
            built = {line.split(":")[0].rsplit("/", 1)[-1] for line in targets.stdout.splitlines()}
            for program in ("quarn", "stream_hook_race", "stream_hook_race_stress"):
                expect_true(problems, f"{program} is built", program in built, sorted(built))
            for ours in ("quarn-standin", "options_test", "scripted_child", "runner_overhead", "one_test_listing"):
                expect_true(problems, f"{ours} is not built", ours not in built, sorted(built))
            # The project's own libraries of the same names as ours build, and its product with them.
            host = subprocess.run(["ninja", "-C", build, "quarn"], capture_output=True, text=True)
            expect_equal(problems, "the including project's quarn builds", host.returncode, 0)
            if host.returncode != 0:
                problems.append(host.stdout + host.stderr)
            # Our programs link our libraries (libshr_*.a), never the including project's.
            for program in ("stream_hook_race", "stream_hook_race_stress"):
                plan = subprocess.run(["ninja", "-C", build, "-t", "commands", program], capture_output=True, text=True)
                # The program's own edge, its link, comes last.
                edges = plan.stdout.splitlines()
                link = edges[-1] if edges else ""
                expect_equal(problems, f"{program}'s build plan status", plan.returncode, 0)
                expect_true(problems, f"{program} is linked last", f" -o stream_hook_race/{program} " in link, link[-2000:])
                if link:
                    libraries = {word.rsplit("/", 1)[-1] for word in link.split() if word.endswith(".a")}
                    expect_true(problems, f"{program} links our platform library",
                                "libshr_platform.a" in libraries, sorted(libraries))
                    theirs = sorted(libraries & {"libplatform.a", "librunner.a"})
                    expect_equal(problems, f"{program} links none of the including project's libraries", theirs, [])
            with open(os.path.join(build, "compile_commands.json")) as f:
                commands = json.load(f)
            product_path = [c["command"] for c in commands if c["file"].endswith("race_check/product_path.cpp")]
            wanted = f'SHR_PRODUCT_EXECUTABLE=\\"{os.path.join(build, "quarn")}\\"'
            expect_true(problems, "the check runs the including project's product",
                        len(product_path) == 1 and wanted in product_path[0], product_path)
        if problems:
            problems.append(f"configure output:\n{done.stdout}{done.stderr}")
    finish("subproject", problems)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("install", "subproject"):
        sys.exit(__doc__)
    case, cmake, folder = sys.argv[1:]
    (case_install if case == "install" else case_subproject)(cmake, folder)


if __name__ == "__main__":
    main()
