#!/usr/bin/python3
"""The augmented files made so far (make_augment.py writes its own list only when it ends), so that
feature extraction can start on them while augmentation goes on.

    list_augmented.py --list pool.tsv --aug DIR --variants N --out partial.tsv
"""
import argparse
import os
import random

ap = argparse.ArgumentParser()
ap.add_argument("--list", required=True)
ap.add_argument("--aug", required=True)
ap.add_argument("--variants", type=int, required=True)
ap.add_argument("--out", required=True)
ap.add_argument("--shuffle", type=int, default=-1, help="seed: list in a seeded random order (partial runs then cover every family)")
args = ap.parse_args()
rows = [l.split("\t") for l in open(args.list).read().splitlines()]
ix = {h: i for i, h in enumerate(rows[0])}
out = []
for i, r in enumerate(rows[1:]):
    for v in range(args.variants):
        name = f"{i:05d}_{v}.wav"
        desc = os.path.join(args.aug, name + ".desc")
        if os.path.exists(desc):
            out.append("\t".join([name, r[ix["label"]], r[ix["family"]], r[ix["group"]], r[ix["path"]], str(v),
                                   open(desc).read()]))
if args.shuffle >= 0:
    random.Random(args.shuffle).shuffle(out)
with open(args.out, "w") as f:
    f.write("path\tlabel\tfamily\tgroup\tsource\tvariant\tchannel\n")
    f.write("".join(l + "\n" for l in out))
