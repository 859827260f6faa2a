#!/usr/bin/env python3
"""Checks how the project's folders depend on each other and on the operating system.

Prints every edge "A -> B" (a file of folder A includes a header of folder B) and fails when:
- folders include each other in a circle;
- a header under an `internal/` folder is included from outside the platform/ui sources (those
  headers expose Cairo and Pango types);
- product code reaches the operating system's own seams (the real file system, clock, identifier
  source, process or socket calls) anywhere but where the live environment is made and where those
  seams are implemented: everything else is handed an Environment or asks for the installed one;
- a folder of device/ includes another in a direction not listed below, or device/host includes
  anything but platform/ and store/, or anything but device/main.cpp includes the command line's
  entry point (device/cli/DeviceCommandLine.h).

The device's folders depend on each other in these directions only:
  cli   -> serve, play, host, actions   (the command line runs everything else)
  serve -> host, actions                (the server hosts the extensions, and does what the
  play  -> host, actions                 command line does through actions, not through it)
  actions, host -> nothing in device/   (host needs only platform/ and store/)

Usage: scripts/check-layering.py [--quiet]
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_FOLDERS = ["platform", "store", "TandrelKeyboard", "TandrelWidget", "device"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
REAL_SEAM = re.compile(r"\b(FileSystem::real|Clock::system|UUIDSource::system|ProcessCalls::real|"
                       r"SocketCalls::real)\s*\(")
# Where the live environment is made, and the real seams themselves.
SEAM_HOMES = {
    "platform/foundation/Environment.cpp",
    "platform/foundation/PosixFileSystem.cpp",
    "platform/foundation/Clock.cpp",
    "platform/foundation/UUID.cpp",
    "platform/foundation/ProcessCalls.cpp",
    "platform/foundation/SocketCalls.cpp",
}
# Which device folder may include which; an edge between device folders not listed fails.
DEVICE_DIRECTIONS = {
    "device/cli": {"device/serve", "device/play", "device/host", "device/actions"},
    "device/serve": {"device/host", "device/actions"},
    "device/play": {"device/host", "device/actions"},
    "device/actions": set(),
    "device/host": set(),
}
# The only folders outside device/ that the extension hosts may need.
HOST_NEEDS = ("platform", "store")
COMMAND_LINE = "device/cli/DeviceCommandLine.h"
COMMAND_LINE_CALLER = "device/main.cpp"


def folder_of(path):
    """The unit a file belongs to: platform/ui/<concern>, platform/<part> or device/<concern>, else
    its top folder (device/main.cpp is the device itself)."""
    parts = path.split("/")
    if "internal" in parts:
        parts = parts[: parts.index("internal")] + ["x"]
    if parts[0] == "platform":
        return "/".join(parts[:3]) if parts[1] == "ui" and len(parts) > 3 else "/".join(parts[:2])
    if parts[0] == "device" and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]


def device_problem(path, here, there, target):
    """Why an include from `path` (in `here`) of `target` (in `there`) breaks the device's
    directions, or None."""
    if target == COMMAND_LINE and path != COMMAND_LINE_CALLER and here != "device/cli":
        return f"{path} includes {target}; only {COMMAND_LINE_CALLER} runs the command line"
    if here == "device/host" and not there.startswith("device/") and \
            there.split("/")[0] not in HOST_NEEDS:
        return f"{path} includes {target}: device/host needs only {' and '.join(HOST_NEEDS)}"
    if here.startswith("device/") and there.startswith("device/") and \
            there not in DEVICE_DIRECTIONS.get(here, ()):
        return f"{path} includes {target}: {here} may not depend on {there}"
    return None


def source_files():
    for top in SOURCE_FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), ROOT)


def find_cycle(graph):
    """One circle of folders as a list, or None."""
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        state[node] = "done"
        stack.pop()
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    quiet = "--quiet" in sys.argv
    graph, problems = {}, []
    for path in source_files():
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            text = f.read()
        here = folder_of(path)
        if path not in SEAM_HOMES and path.endswith(".cpp"):
            for match in REAL_SEAM.finditer(text):
                problems.append(f"{path} calls {match.group(1)}() instead of using its Environment")
        for target in INCLUDE.findall(text):
            if not os.path.exists(os.path.join(ROOT, target)):
                continue  # generated or system header
            if "/internal/" in target and not (
                    path.startswith("platform/ui/") and (path.endswith(".cpp") or "/internal/" in path)):
                problems.append(f"{path} includes {target}, which is internal to platform/ui")
            there = folder_of(target)
            if there != here:
                graph.setdefault(here, set()).add(there)
                problem = device_problem(path, here, there, target)
                if problem:
                    problems.append(problem)
    if not quiet:
        for node in sorted(graph):
            print(f"{node} -> {', '.join(sorted(graph[node]))}")
    cycle = find_cycle(graph)
    if cycle:
        problems.append("folders include each other in a circle: " + " -> ".join(cycle))
    for problem in problems:
        print("check-layering: " + problem, file=sys.stderr)
    if not problems:
        print(f"check-layering: {len(graph)} folders, no circles, the device's folders in their "
              "directions, OS seams reached through the environment")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
