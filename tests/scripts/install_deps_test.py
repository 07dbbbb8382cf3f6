"""The dependency installer, with the package tools replaced by stand-ins.

Usage: install_deps_test.py <path of install-deps.sh>

Each case runs the script with a PATH that holds only the tools it needs and
stand-ins for dpkg-query (which reports the packages named in INSTALLED as
installed), id (which reports the uid in FAKE_UID), and, where the case has
them, apt-get and sudo (which log their arguments). Nothing is installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

DPKG_QUERY = """#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE
for p in $INSTALLED; do
  [ "$p" = "$3" ] && { echo "install ok installed"; exit 0; }
done
echo "dpkg-query: no packages found matching $3" >&2
exit 1
"""
LOGGING = """#!/bin/sh
echo "$(basename "$0") $*" >> "$CALL_LOG"
[ "$(basename "$0")" = sudo ] && exec "$@"
exit 0
"""
ID = """#!/bin/sh
echo "$FAKE_UID"
"""
REAL_TOOLS = ("bash", "grep", "basename", "cat")


def script_packages(script):
    """The package names of the script's list."""
    text = open(script, encoding="utf-8").read()
    listed = text[text.index("packages=(") + len("packages=("):text.index(")", text.index("packages=("))]
    return listed.split()


def run_case(script, folder, uid, tools, installed):
    bin_dir = tempfile.mkdtemp(dir=folder)
    for name in REAL_TOOLS:
        os.symlink(shutil.which(name), os.path.join(bin_dir, name))
    stand_ins = {"dpkg-query": DPKG_QUERY, "id": ID, "apt-get": LOGGING, "sudo": LOGGING}
    for name in ("dpkg-query", "id") + tools:
        path = os.path.join(bin_dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(stand_ins[name])
        os.chmod(path, 0o755)
    log = os.path.join(bin_dir, "calls")
    open(log, "w").close()
    env = {"PATH": bin_dir, "INSTALLED": " ".join(installed), "FAKE_UID": str(uid), "CALL_LOG": log}
    done = subprocess.run([shutil.which("bash"), script], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)
    with open(log, encoding="utf-8") as f:
        return done.returncode, done.stderr, f.read().splitlines()


def main():
    script = sys.argv[1]
    packages = script_packages(script)
    problems = []
    if "libseccomp-dev" not in packages or len(packages) < 10:
        problems.append(f"the script's package list was not read: {packages}")
    absent = ["libseccomp-dev", "wine64"]
    present = [p for p in packages if p not in absent]
    install = "apt-get install -y --no-install-recommends " + " ".join(absent)
    # name: (uid, tools beside dpkg-query and id, installed packages,
    #        expected status, expected calls, text the error must hold)
    cases = {
        "all present, not root, sudo there": (1000, ("apt-get", "sudo"), packages, 0, [], None),
        "all present, root": (0, ("apt-get", "sudo"), packages, 0, [], None),
        "all present, neither apt-get nor sudo": (1000, (), packages, 0, [], None),
        "missing, root": (0, ("apt-get", "sudo"), present, 0, ["apt-get update", install], None),
        "missing, not root, sudo there": (1000, ("apt-get", "sudo"), present, 0,
                                          ["sudo apt-get update", "apt-get update", "sudo " + install, install],
                                          None),
        "missing, not root, no sudo": (1000, ("apt-get",), present, 1, [],
                                       "missing packages: libseccomp-dev wine64; installing them needs root, "
                                       "and sudo is not available"),
        "missing, root, no apt-get": (0, (), present, 1, [],
                                      "missing packages: libseccomp-dev wine64; apt-get is not available"),
    }
    with tempfile.TemporaryDirectory(prefix="shr-install-deps-") as folder:
        for name, (uid, tools, installed, status, calls, error) in cases.items():
            got_status, err, got_calls = run_case(script, folder, uid, tools, installed)
            if got_status != status:
                problems.append(f"{name}: status {got_status}, expected {status}; stderr:\n{err}")
            if got_calls != calls:
                problems.append(f"{name}: calls {got_calls}, expected {calls}")
            if error is not None and error not in err:
                problems.append(f"{name}: standard error does not say {error!r}:\n{err}")
    for problem in problems:
        print(problem)
    print("install_deps_test: " + ("FAILED" if problems else "all expectations met"))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
