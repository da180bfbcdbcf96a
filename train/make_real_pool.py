#!/usr/bin/env python3
"""The real class: every human-speech source in ../shared/train/ (each folder's files.tsv), with the
source as family and the speaker (or, where a source names none, the source and the file) as group.

    make_real_pool.py --out real.tsv [--train DIR]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SHARED, write_pool  # noqa: E402


def rows_of(folder, name):
    lines = open(os.path.join(folder, "files.tsv")).read().splitlines()
    head = lines[0].split("\t")
    for line in lines[1:]:
        cells = dict(zip(head, line.split("\t")))
        path = cells.get("file") or cells["path"]
        speaker = cells.get("speaker", "")
        if name == "librispeech":
            speaker = os.path.basename(path).split("-")[0]
        group = f"{name}:{speaker}" if speaker else f"{name}:{path}"
        yield os.path.join(folder, path), "real", name, group


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--train", default=os.path.join(SHARED, "train"))
    args = ap.parse_args()
    rows = []
    for name in sorted(os.listdir(args.train)):
        if os.path.isfile(os.path.join(args.train, name, "files.tsv")):
            rows.extend(rows_of(os.path.join(args.train, name), name))
    write_pool(args.out, rows)


if __name__ == "__main__":
    main()
