#!/usr/bin/env python3
"""Writes the seed corpus: small synthetic pages of every kind in both
modes, and the malformed streams the library must refuse.

    fuzz/make_corpus.py build/tools/pagestruct fuzz/corpus
"""
import os
import struct
import subprocess
import sys
import tempfile


def header(res, width, height, mode):
    return struct.pack("<iiiHH", res, width, height, mode, 0)


def rec(type_, body=b""):
    return (struct.pack("<HH", type_, 0) + body).ljust(32, b"\0")


def region(kind, l, t, r, b):
    return rec(2, struct.pack("<iiiiB", l, t, r, b, kind))


def cell(l, t, r, b):
    return rec(3, struct.pack("<iiiiB", l, t, r, b, 1))


def line():
    return rec(5, struct.pack("<HHHH", 1, 2, 3, 4))


def char(code, l, t, r, b):
    return rec(6, struct.pack("<HHiiiiHHi", code, 0, l, t, r, b, 7, 0, 99))


def main():
    tool, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    a4 = header(300, 2480, 3508, 0)
    text = region(0, 100, 100, 600, 200) + line() + char(0xAC00, 100, 100, 140, 140)
    seeds = {
        "empty": a4,
        "bad_kind": a4 + text + rec(7),
        "cell_outside_table": a4 + cell(0, 0, 10, 10),
        "line_in_picture": a4 + region(3, 0, 0, 10, 10) + line(),
        "line_before_cell": a4 + region(2, 0, 0, 10, 10) + line(),
        "region_kind_9": a4 + region(9, 0, 0, 10, 10),
        "huge_coordinates": header(300, 2147483647, 2147483647, 1)
        + region(0, -2147483648, -2147483648, 2147483647, 2147483647) + line()
        + char(0x4E00, 2147483600, 2147483600, 2147483647, 2147483647)
        + char(0x4E01, -2147483648, -2147483648, -2147483600, -2147483600),
        "zero_page": header(0, 0, 0, 3) + text + line() + char(0x20, 0, 0, 0, 0),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with tempfile.TemporaryDirectory() as tmp:
        kinds = ["columns", "vertical", "table", "pictures", "mixed"]
        for i, kind in enumerate(kinds):
            page = os.path.join(tmp, kind + ".iod")
            subprocess.run([tool, "synth", "--kind", kind, "--seed", str(i + 1), "--chars", "120",
                            "--skew", "0.5", "-o", page], check=True, stderr=subprocess.DEVNULL)
            records = open(page, "rb").read()
            for mode in (0, 1, 2):
                with open(os.path.join(out, "%s_mode%d" % (kind, mode)), "wb") as f:
                    f.write(header(300, 2480, 3508, mode) + records)


if __name__ == "__main__":
    main()
