#!/usr/bin/env python3
"""Sums the GoogleTest XML reports of the given folders into one summary line."""
import glob
import os
import sys
import xml.etree.ElementTree as ET


def main():
    args = sys.argv[1:]
    extra = 0
    if "--extra-failed" in args:
        i = args.index("--extra-failed")
        extra = int(args[i + 1])
        del args[i:i + 2]
    passed = failed = 0
    for folder in args:
        for path in sorted(glob.glob(os.path.join(folder, "*.xml"))):
            try:
                tree = ET.parse(path)
            except ET.ParseError:
                failed += 1  # a report cut short by a crash
                continue
            for case in tree.iter("testcase"):
                if case.get("status") == "notrun" or case.get("result") == "skipped":
                    continue
                if case.find("failure") is not None:
                    failed += 1
                else:
                    passed += 1
    failed += extra
    print(f"tests: {passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
