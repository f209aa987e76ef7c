#!/usr/bin/env python3
"""Writes tests/UnityGroups.cmake: which test files of each layer folder are
compiled together as one translation unit (CMake's unity build, GROUP mode).

Usage: tools/unity_groups.py <build-dir>

<build-dir> is a sanitizer build tree whose test programs were built without
the groups (cmake -DQD_UNITY_TESTS=OFF).  Two files may share a group only if
no file-local name (a function or variable in an anonymous namespace, or
static) is defined in both: in one translation unit the second definition
would either fail to compile or, worse, take part in the other file's
overload resolution.  The names come from the objects' local symbols (nm).
A test file that no group lists is compiled on its own, so a new file is
always safe; running this script again takes it into a group.
"""

import collections
import pathlib
import re
import subprocess
import sys

MAX_GROUP = 8

# Local symbols every object has, or that belong to libraries' headers.
IGNORED = re.compile(r"^(std::|testing::|__|_GLOBAL_|_sub_[ID]_|guard variable|typeinfo|"
                     r"vtable|construction vtable|VTT|non-virtual thunk|"
                     r"virtual thunk|.*_Test::|.*_Test$|.*gtest_|.*::TestBody)")


def local_names(obj):
    out = subprocess.run(["nm", "-C", str(obj)],
                         capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.strip().split(" ", 2)
        if len(parts) == 2:
            parts.insert(0, "")  # an undefined symbol has no address
        if len(parts) < 3:
            continue
        name = parts[2]
        # The test helpers the file uses by their plain name, through
        # `using namespace qd::test`: that directive reaches the files
        # after it in a group too.
        helper = re.match(r"^(?:\S+ )?qd::test::(\w+)", name)
        if helper:
            names.add(helper.group(1))
            continue
        if parts[1] not in "tdbr":
            continue
        name = name.replace("(anonymous namespace)::", "")
        name = re.sub(r"\(.*$", "", name)  # drop the parameter list
        name = re.sub(r"<.*$", "", name)   # and template arguments
        name = name.rsplit(" ", 1)[-1]     # and a template's return type
        if name.startswith("qd::"):
            name = name[4:]
        if not name or IGNORED.match(name):
            continue
        names.add(name.split("::")[0])     # a class by its name
    return names


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    root = pathlib.Path(__file__).resolve().parent.parent
    tests = root / "tests"
    lines = ["# Written by tools/unity_groups.py: test files compiled together",
             "# (see qd_add_tests in cmake/QdTargets.cmake).  A file listed in no",
             "# group is compiled on its own.", ""]
    for folder in sorted(p for p in tests.iterdir() if p.is_dir()):
        sources = sorted(folder.glob("*_test.cpp"))
        objdir = build / "tests" / "CMakeFiles" / f"{folder.name}_tests.dir" / folder.name
        names = {}
        for src in sources:
            obj = objdir / (src.name + ".o")
            if not obj.exists():
                sys.exit(f"{obj} is missing: build {folder.name}_tests without groups first")
            names[src.name] = local_names(obj)
        groups = []
        for src in sources:
            for group in groups:
                if len(group) < MAX_GROUP and all(
                        not (names[src.name] & names[other]) for other in group):
                    group.append(src.name)
                    break
            else:
                groups.append([src.name])
        for i, group in enumerate(groups):
            if len(group) < 2:
                continue
            lines.append(f"set(QD_UNITY_{folder.name}_{i}")
            lines.extend(f"    {name}" for name in group)
            lines.append(")")
    (tests / "UnityGroups.cmake").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
