#!/usr/bin/env python3
"""Generates src/base/unicode_tables.inc: the lower-casing and character-class
tables behind src/base/unicode.cpp.

Everything comes from the Unicode database of the Python that runs this script:
  - lower-casing from str.lower() (full mapping; SpecialCasing included),
  - letters/digits from unicodedata.category() (general categories L* and N*),
  - Cased from str.islower()/str.isupper() and category Lt,
  - Case_Ignorable by asking str.lower() how it treats a character next to a
    capital sigma (Python exposes no other way to reach that property).
The committed table was produced by the Python and Unicode versions written
at its top. The output depends on nothing but those versions, so running the
script again with the same Python gives the same bytes.

Usage: python3 tools/gen_unicode_tables.py [output]   (default: src/base/unicode_tables.inc)
"""

import os
import platform
import sys
import unicodedata

MAX_CODE_POINT = 0x10FFFF
CAPITAL_SIGMA = "\u03a3"
FINAL_SIGMA = "\u03c2"


def code_points():
    for c in range(MAX_CODE_POINT + 1):
        if 0xD800 <= c <= 0xDFFF:
            continue  # surrogates never come out of the program's UTF-8 decoder
        yield c


def lower_tables():
    """Simple deltas for every code point that changes, and the full
    mappings of those whose lower case is longer than one code point."""
    deltas = {}
    expansions = {}
    for c in code_points():
        lower = chr(c).lower()
        if len(lower) == 1:
            if ord(lower) != c:
                deltas[c] = ord(lower) - c
        else:
            expansions[c] = [ord(x) for x in lower]
            # Python has no simple mapping of its own. For every expansion in
            # Unicode so far (only U+0130) the simple mapping in UnicodeData is the
            # first code point of the full one; refuse to guess for anything new.
            if c != 0x0130:
                sys.exit(f"unexpected lower-case expansion of U+{c:04X}: review the simple mapping")
            deltas[c] = ord(lower[0]) - c
    return deltas, expansions


def compress_deltas(deltas):
    """Runs of code points (step 1, or step 2 over alternating upper/lower
    pairs) that share one delta. The code points skipped by a step-2 run map to
    themselves, so runs never overlap."""
    runs = []
    pending = sorted(deltas)
    i = 0
    while i < len(pending):
        first = pending[i]
        delta = deltas[first]
        step = 1
        if first + 1 not in deltas and deltas.get(first + 2) == delta:
            step = 2
        last = first
        while True:
            nxt = last + step
            if deltas.get(nxt) != delta:
                break
            if step == 2 and (last + 1) in deltas:
                break
            last = nxt
        runs.append((first, last, delta, step))
        i = pending.index(last, i) + 1
    return runs


def ranges(predicate):
    result = []
    start = None
    for c in range(MAX_CODE_POINT + 2):
        inside = c <= MAX_CODE_POINT and not (0xD800 <= c <= 0xDFFF) and predicate(c)
        if inside and start is None:
            start = c
        elif not inside and start is not None:
            result.append((start, c - 1))
            start = None
    return merge_over_surrogates(result)


def merge_over_surrogates(result):
    # A range that stops only because of the surrogate block continues after it.
    merged = []
    for first, last in result:
        if merged and merged[-1][1] == 0xD7FF and first == 0xE000:
            merged[-1] = (merged[-1][0], last)
        else:
            merged.append((first, last))
    return merged


def is_alphanumeric(c):
    return unicodedata.category(chr(c))[0] in "LN"


def is_cased(c):
    s = chr(c)
    return s.islower() or s.isupper() or unicodedata.category(s) == "Lt"


def ends_final(text):
    return text.lower().endswith(FINAL_SIGMA)


def is_case_ignorable(c):
    # Sigma after a cased letter and c is final only when c is skipped (case
    # ignorable) or itself cased; sigma right after c alone is final only when c
    # is cased and not skipped. Ignorable = the first without the second.
    s = chr(c)
    return ends_final("A" + s + CAPITAL_SIGMA) and not ends_final(s + CAPITAL_SIGMA)


def check(runs, expansions, deltas):
    # The compact table must give back exactly what str.lower() says.
    rebuilt = {}
    for first, last, delta, step in runs:
        for c in range(first, last + 1, step):
            if c in rebuilt:
                sys.exit(f"overlapping runs at U+{c:04X}")
            rebuilt[c] = delta
    if rebuilt != deltas:
        sys.exit("compressed lower-case table does not reproduce the mapping")
    for c in code_points():
        expected = chr(c).lower()
        got = "".join(map(chr, expansions[c])) if c in expansions else chr(c + rebuilt.get(c, 0))
        if got != expected:
            sys.exit(f"lower-case mismatch at U+{c:04X}")


def hex_cp(c):
    return f"0x{c:04X}"


def write(path, runs, expansions, alnum, cased, ignorable):
    lines = []
    add = lines.append
    add("// Generated by tools/gen_unicode_tables.py; do not edit.")
    add(f"// Python {platform.python_version()}, Unicode {unicodedata.unidata_version}.")
    add("// Included by unicode.cpp, which declares the element types.")
    add("")
    add("// Simple lower-case mapping: code points first, first+step, ..., last add delta.")
    add(f"constexpr LowerRun lower_runs[] = {{")
    for first, last, delta, step in runs:
        add(f"    {{{hex_cp(first)}, {hex_cp(last)}, {delta}, {step}}},")
    add("};")
    add("")
    add("// Full lower-case mappings longer than one code point.")
    add("constexpr LowerExpansion lower_expansions[] = {")
    for c in sorted(expansions):
        mapped = ", ".join(hex_cp(x) for x in expansions[c])
        add(f"    {{{hex_cp(c)}, {len(expansions[c])}, {{{mapped}}}}},")
    add("};")
    for name, comment, table in (
        ("alphanumeric_ranges", "General categories L* and N*.", alnum),
        ("cased_ranges", "Cased: Lowercase, Uppercase or Lt.", cased),
        ("case_ignorable_ranges", "Case_Ignorable.", ignorable),
    ):
        add("")
        add(f"// {comment}")
        add(f"constexpr CodeRange {name}[] = {{")
        row = []
        for first, last in table:
            row.append(f"{{{hex_cp(first)}, {hex_cp(last)}}},")
            if len(row) == 4:
                add("    " + " ".join(row))
                row = []
        if row:
            add("    " + " ".join(row))
        add("};")
    text = "\n".join(lines) + "\n"
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "base", "unicode_tables.inc")
    deltas, expansions = lower_tables()
    runs = compress_deltas(deltas)
    check(runs, expansions, deltas)
    write(path, runs, expansions, ranges(is_alphanumeric), ranges(is_cased), ranges(is_case_ignorable))


if __name__ == "__main__":
    main()
