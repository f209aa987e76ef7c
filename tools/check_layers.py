#!/usr/bin/env python3
"""Checks that every source file includes headers of its own layer or lower.

The layers, lowest first, are the folders of docs/ARCHITECTURE.md.  A file
belongs to the layer of its folder: platform/X, library/<layer>/X,
tests/<layer>/X (the tests of a layer use that layer and those below it),
apps/X (the programs, above every layer).  bench/ and fuzz/ may use the
whole library and are not checked.

An include is written from the source root or from library/, so its first
path part names a layer ("document/DXFConv.h"); test helpers are included
as "<layer>/support/<file>.h" and count as that layer.  An include that
climbs out of its folder ("../") is refused: it would hide its layer.

Ferrowin's exporter library (apps/ferrowin without its window files
Main.*, main.cpp and fInfo.*, and its tests but those of the window) uses
only platform/ and library/foundation/: its includes name those two layers
or files of its own folder, and never Qt.

    tools/check_layers.py [source root]

Prints one line per offending include and exits 1 when there is any.
"""

import pathlib
import re
import sys

LAYERS = [
    "platform",
    "foundation",
    "fonts",
    "graphics",
    "document",
    "drawing",
    "acis",
    "export",
    "dwg",
    "larkspan",
    "apps",
]
RANK = {name: i for i, name in enumerate(LAYERS)}
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(rel: pathlib.PurePosixPath):
    """The layer a file belongs to, or None when it is not checked."""
    parts = rel.parts
    if len(parts) < 2:
        return None
    if parts[0] in ("platform", "apps"):
        return parts[0]
    if parts[0] in ("library", "tests") and len(parts) >= 3 and parts[1] in RANK:
        return parts[1]
    return None


FERROWIN_WINDOW = re.compile(r"^(Main|main|fInfo)[._]")
FERROWIN_LAYERS = {"platform", "foundation"}
ANGLE_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')


def ferrowin_core(rel: pathlib.PurePosixPath):
    """True for a file of Ferrowin's library without widgets (or its tests)."""
    parts = rel.parts
    return (len(parts) >= 3 and parts[0] == "apps" and parts[1] == "ferrowin"
            and not FERROWIN_WINDOW.match(parts[-1]))


def check_ferrowin(rel, number, line, problems):
    m = INCLUDE.match(line)
    if m:
        target = m.group(1)
        head = target.split("/", 1)[0]
        if "/" in target and head not in FERROWIN_LAYERS:
            problems.append(f"{rel}:{number}: Ferrowin's exporter library includes \"{target}\" "
                            "(only platform and foundation)")
    m = ANGLE_INCLUDE.match(line)
    if m and m.group(1).startswith("Q"):
        problems.append(f"{rel}:{number}: Ferrowin's exporter library includes Qt <{m.group(1)}>")


def check(root: pathlib.Path):
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        rel = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        if rel.parts[0].startswith("build"):
            continue
        layer = layer_of(rel)
        if layer is None:
            continue
        core = ferrowin_core(rel)
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if core:
                    check_ferrowin(rel, number, line, problems)
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if ".." in pathlib.PurePosixPath(target).parts:
                    problems.append(f"{rel}:{number}: \"{target}\" climbs out of its folder")
                    continue
                head = target.split("/", 1)[0]
                if "/" in target and head in RANK and RANK[head] > RANK[layer]:
                    problems.append(
                        f"{rel}:{number}: {layer} includes \"{target}\" of the higher layer {head}")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems = check(root.resolve())
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) reach a higher layer; see docs/ARCHITECTURE.md")
        return 1
    print("layers: every include stays in its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
