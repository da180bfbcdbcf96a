#!/usr/bin/python3
"""List the development set's files as Kestrivo's --dump wrote their 16 kHz signals (NAME_16k.wav for a
WAV, NAME_EXT_16k.wav otherwise), with label and family, for features.py --wav16.

    eval_list.py --dump DIR/set --out eval.tsv      (DIR/set: a copy of the set after kestrivo --preproc --dump)
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SHARED  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--table", default=os.path.join(SHARED, "eval", "set.tsv"))
    args = ap.parse_args()
    rows = [l.split("\t") for l in open(args.table).read().splitlines()[1:]]
    base = os.path.dirname(os.path.abspath(args.out))
    with open(args.out, "w") as f:
        f.write("path\tlabel\tfamily\tgroup\n")
        for r in rows:
            stem, ext = r[0].rsplit(".", 1)
            name = f"{stem}_16k.wav" if ext == "wav" else f"{stem}_{ext}_16k.wav"
            path = os.path.join(args.dump, name)
            if not os.path.exists(path):
                sys.exit(f"missing dump: {path}")
            f.write(f"{os.path.relpath(path, base)}\t{r[1]}\t{r[2]}\t{r[2]}\n")


if __name__ == "__main__":
    main()
