#!/usr/bin/env python3
"""Compares the outputs of the Linux and the Windows build.

  compare_outputs.py text <linux file> <windows file>
      Same text line by line once "\\" is read as "/" and CRLF as LF; numbers may differ by 1e-5 or by
      one unit in their last printed digit (the two C libraries' sin and cos differ in the last bit,
      which moves figures that are rounding noise, such as the mean of a normalised window, in their
      third digit, and can round a printed score either way).
  compare_outputs.py scores <linux JSONL> <windows JSONL>
      The same files in the same order with scores within 1e-5; prints the table of both.
"""
import json
import re
import sys

# Scores: the detector reads log spectra, which carry a last-bit difference of the decoded samples (Vorbis
# on the two C libraries) into the sixth decimal of a score (measured 1.5e-6).
TOLERANCE = 1e-5
NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8").replace("\r\n", "\n").replace("\\", "/").split("\n")


def same_line(a, b):
    if a == b:
        return True
    if NUMBER.sub("#", a) != NUMBER.sub("#", b):
        return False
    return all(abs(float(x) - float(y)) <= max(TOLERANCE, last_place(x), last_place(y))
               for x, y in zip(NUMBER.findall(a), NUMBER.findall(b)))


def last_place(number):
    """One unit in the last printed digit: two values a last bit apart can round either way."""
    if "e" in number.lower() or "." not in number:
        return 0.0
    return 1.001 * 10.0 ** -len(number.split(".")[1])  # a hair over, for the float subtraction


def text(linux, windows):
    a, b = lines(linux), lines(windows)
    bad = [(i + 1, x, y) for i, (x, y) in enumerate(zip(a, b)) if not same_line(x, y)]
    if len(a) != len(b):
        bad.append((min(len(a), len(b)) + 1, f"{len(a)} lines", f"{len(b)} lines"))
    for number, x, y in bad[:10]:
        print(f"line {number}:\n  Linux  : {x}\n  Windows: {y}")
    return not bad


def records(path):
    with open(path, "rb") as f:
        rows = [json.loads(line) for line in f.read().decode("utf-8").splitlines() if line.strip()]
    for row in rows:
        row["filename"] = row["filename"].replace("\\", "/")
    return rows


def scores(linux, windows):
    a, b = records(linux), records(windows)
    ok = len(a) == len(b)
    print("file\tLinux score\tWindows score\tdifference")
    for x, y in zip(a, b):
        sx, sy = x.get("score"), y.get("score")
        diff = abs(sx - sy) if sx is not None and sy is not None else (0.0 if sx == sy else float("inf"))
        ok = ok and x["filename"] == y["filename"] and diff <= TOLERANCE
        print(f"{x['filename']}\t{sx}\t{sy}\t{diff:.1e}")
    return ok


if __name__ == "__main__":
    mode, linux, windows = sys.argv[1:4]
    sys.exit(0 if {"text": text, "scores": scores}[mode](linux, windows) else 1)
