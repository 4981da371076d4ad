#!/usr/bin/env python3
"""Sums the GoogleTest XML reports of the given result folders into one summary line.

Each folder may have a CTest log beside it (<folder>.log). A test program that
CTest reports as failed without a failing XML report (a crash, a time-out, a
missing report) counts as one failed test.
"""
import glob
import os
import re
import sys
import xml.etree.ElementTree as ET


def count_folder(folder):
    passed = failed = 0
    failing_reports = set()
    for path in sorted(glob.glob(os.path.join(folder, "*.xml"))):
        name = os.path.splitext(os.path.basename(path))[0]
        try:
            tree = ET.parse(path)
        except ET.ParseError:
            failed += 1  # a report cut short by a crash
            failing_reports.add(name)
            continue
        for case in tree.iter("testcase"):
            if case.get("status") == "notrun" or case.get("result") == "skipped":
                continue
            if case.find("failure") is not None:
                failed += 1
                failing_reports.add(name)
            else:
                passed += 1
    log = folder.rstrip("/") + ".log"
    if os.path.exists(log):
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "The following tests FAILED:" in text:
            tail = text.split("The following tests FAILED:", 1)[1]
            for match in re.finditer(r"^\s*\d+ - (\S+) \(", tail, re.M):
                if match.group(1) not in failing_reports:
                    failed += 1
    return passed, failed


def main():
    args = sys.argv[1:]
    extra = 0
    if "--extra-failed" in args:
        i = args.index("--extra-failed")
        extra = int(args[i + 1])
        del args[i:i + 2]
    passed = failed = 0
    for folder in args:
        p, f = count_folder(folder)
        passed += p
        failed += f
    failed += extra
    print(f"tests: {passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
