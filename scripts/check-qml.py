#!/usr/bin/env python3
"""Runs qmllint over the app's QML modules and fails on an unqualified access
or a type it cannot resolve.

qmllint only sees what a module declares: a name reached through the scope
chain instead of an id or a typed property, or a type it cannot find, is a
binding that neither the ahead-of-time compiler nor a reader can follow. The
other kinds of warning (a property qmllint cannot find on a map or on a
plain QtObject, a binding it cannot type) are counted, not failed: Qt 6.4's
qmllint cannot see the keys of the maps the view logic hands over.

Files named in the pending list (paths relative to the list's folder, one a
line, '#' comments) are still being cleaned up: their warnings are counted
but do not fail the check, and a listed file that has become clean is named
so it can leave the list.

Usage: check-qml.py --qmllint <path> [-I <import dir>]... [--resource <qrc>[;<qrc>]]...
                    [--pending <list>] <qml file>[;<qml file>]...
"""

import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

# Qt 6.4's qmllint writes no warning ids into its report, so the kinds that
# fail the check are told by their messages.
FAILING = {
    "unqualified access": re.compile(r"^Unqualified access"),
    "unresolved type": re.compile(r"is used but it is not resolved|was not found\. Did you add all import paths"
                                  r"|^Type \"[^\"]*\" of property \"[^\"]*\" not found"
                                  r"|^Failed to import|unknown grouped property scope"),
}
# Value types the type descriptions of Qt 6.4 leave out (64-bit integers,
# QImage): a property of such a type is known to C++ and QML alike, only
# qmllint cannot name it.
KNOWN_GAPS = re.compile(r"^Type \"(qlonglong|qulonglong|QImage)\" of property")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qmllint", required=True)
    parser.add_argument("-I", dest="imports", action="append", default=[])
    parser.add_argument("--resource", action="append", default=[])
    parser.add_argument("--pending")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    pending = set()
    if args.pending:
        base = os.path.dirname(os.path.abspath(args.pending))
        with open(args.pending, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    pending.add(os.path.normpath(os.path.join(base, line)))

    files = [f for arg in args.files for f in arg.split(";") if f]
    command = [args.qmllint, "--bare"]
    for path in args.imports:
        command += ["-I", path]
    for qrc in [q for arg in args.resource for q in arg.split(";") if q]:
        command += ["--resource", qrc]

    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "lint.json")
        run = subprocess.run(command + ["--json", report] + files, capture_output=True, text=True)
        if not os.path.exists(report):
            sys.stderr.write(run.stdout + run.stderr)
            print("qmllint wrote no report")
            return 1
        with open(report, encoding="utf-8") as f:
            results = json.load(f)

    failures = 0
    waiting = 0
    unclean = set()
    others = collections.Counter()
    for result in results.get("files", []):
        name = os.path.normpath(os.path.abspath(result.get("filename", "?")))
        for warning in result.get("warnings", []):
            if warning.get("type") != "warning":
                continue
            message = warning.get("message", "")
            if KNOWN_GAPS.search(message) or not any(p.search(message) for p in FAILING.values()):
                others[re.sub(r'"[^"]*"', "X", message)] += 1
                continue
            unclean.add(name)
            if name in pending:
                waiting += 1
                continue
            failures += 1
            where = name
            if "line" in warning:
                where += ":%d:%d" % (warning["line"], warning.get("column", 0))
            print("%s: %s" % (where, warning.get("message", "")))
    if others:
        print("%d other qmllint warning(s), not failed:" % sum(others.values()))
        for message, count in others.most_common():
            print("  %5d  %s" % (count, message))
    for name in sorted(pending - unclean):
        print("%s: clean now; take it off the pending list" % name)
    if waiting:
        print("%d warning(s) in the %d file(s) of the pending list" % (waiting, len(pending & unclean)))
    if failures:
        print("%d qmllint warning(s): an unqualified access or a type qmllint cannot resolve" % failures)
        return 1
    print("qmllint: %d file(s) checked, %d clean" % (len(files), len(files) - len(unclean)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
