#!/usr/bin/env python3
"""Fails when an #include in Sources/ runs the wrong way between folders.

The folders form floors, bottom to top (FLOORS below is the one place that
says so). A file may include headers of its own folder and of any folder on
a lower floor; on its own floor only of the folders listed before its own.
That keeps the graph one-way: a folder that needs something from above has
it passed down (a parameter, a callback), or the thing is on the wrong floor.

Usage: check-includes.py [source root, default: the project's Sources/]
Prints each wrong include as file:line and the rule it breaks; exits 1 if
there is any.
"""

import os
import re
import sys

# Bottom to top: (floor, [folders]). A folder is the start of the include
# path; the longest folder that matches a path owns it.
FLOORS = [
    ("models", ["PlimoModels"]),
    ("crypto and transport", ["PlimoCrypto", "PlimoTransport"]),
    ("store", ["PlimoStore"]),
    ("engine and room", ["PlimoMac/Engine", "PlimoMac/Room"]),
    ("platform", ["PlimoMac/Platform"]),
    ("shell", ["PlimoMac/Shell"]),
    ("services", [
        "PlimoMac/Services/Stickers",
        "PlimoMac/Services/Bubbles",
        "PlimoMac/Services/Media",
        "PlimoMac/Services/Polls",
        "PlimoMac/Services/Music",
        "PlimoMac/Services/Calls",
        "PlimoMac/Services/Demo",
    ]),
    ("state", ["PlimoMac/State"]),
    ("demonstration scenes", ["PlimoMac/Demo"]),
    ("views", [
        "PlimoMac/Views/Base",
        "PlimoMac/Views/Bubbles",
        "PlimoMac/Views/Media",
        "PlimoMac/Views/Polls",
        "PlimoMac/Views/Music",
        "PlimoMac/Views/Pairing",
        "PlimoMac/Views/Moderation",
        "PlimoMac/Views/Conversation",
        "PlimoMac/Views/Stickers",
        "PlimoMac/Views/Calls",
        "PlimoMac/Views/Channels",
        "PlimoMac/Views/Stories",
        "PlimoMac/Views/Inspector",
        "PlimoMac/Views/Sidebar",
    ]),
    ("app", ["PlimoMac/App"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:Plimo)[A-Za-z]*/[^"]+)"')


def placement():
    """folder -> (floor index, position on the floor)"""
    where = {}
    for floor, (_, folders) in enumerate(FLOORS):
        for position, folder in enumerate(folders):
            where[folder] = (floor, position)
    return where


def owner(path, where):
    best = None
    for folder in where:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "Sources")
    root = os.path.normpath(root)
    where = placement()
    problems = []
    unplaced = set()
    for directory, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".h.in")):
                continue
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            mine = owner(rel, where)
            if mine is None:
                unplaced.add(os.path.dirname(rel))
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    theirs = owner(header, where)
                    if theirs is None:
                        if header.startswith("PlimoMac/"):
                            problems.append(f"{rel}:{number}: {header}: its folder is on no floor; add it to FLOORS")
                        continue
                    if theirs == mine:
                        continue
                    (my_floor, my_pos), (their_floor, their_pos) = where[mine], where[theirs]
                    if their_floor < my_floor or (their_floor == my_floor and their_pos < my_pos):
                        continue
                    if their_floor == my_floor:
                        rule = (f"on the {FLOORS[my_floor][0]} floor, {mine} may include only the folders "
                                f"listed before it")
                    else:
                        rule = (f"{mine} ({FLOORS[my_floor][0]}) may not include {theirs} "
                                f"({FLOORS[their_floor][0]}, a higher floor)")
                    problems.append(f"{rel}:{number}: {header}: {rule}")
    for folder in sorted(unplaced):
        problems.append(f"{folder}/: a source folder on no floor; add it to FLOORS")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-includes: {len(problems)} problem(s) with the floors listed in {os.path.relpath(__file__)}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
