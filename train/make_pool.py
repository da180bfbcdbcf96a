#!/usr/bin/python3
"""The training pool before augmentation: real LibriSpeech utterances, TTS utterances and copy-synthesis,
with label, family and group (speaker for real speech and for its vocoded copies, engine:voice for TTS).

    make_pool.py --librispeech DIR --tts DIR --copysyn DIR --out pool.tsv [--limit-per-family N]
"""
import argparse
import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import write_pool  # noqa: E402


def speaker(path):
    return "spk" + os.path.basename(path).split("-")[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--librispeech", required=True)
    ap.add_argument("--tts", required=True)
    ap.add_argument("--copysyn", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--limit-per-family", type=int, default=0)
    args = ap.parse_args()
    rows = []
    lib = [l.split("\t")[0] for l in open(os.path.join(args.librispeech, "files.tsv")).read().splitlines()[1:]]
    for p in lib:
        rows.append((os.path.join(args.librispeech, p), "real", "librispeech", speaker(p)))
    tts = os.path.join(args.tts, "tts.tsv")
    if os.path.exists(tts):
        for l in open(tts).read().splitlines()[1:]:
            p, engine, voice, _ = l.split("\t")
            rows.append((os.path.join(args.tts, p), "fake", engine, f"{engine}:{voice}"))
    for tsv in sorted(glob.glob(os.path.join(args.copysyn, "copysyn_*.tsv"))):
        for l in open(tsv).read().splitlines()[1:]:
            p, method, src = l.split("\t")
            rows.append((os.path.join(args.copysyn, p), "fake", method, speaker(src)))
    if args.limit_per_family:
        kept, seen = [], {}
        for r in rows:
            seen[r[2]] = seen.get(r[2], 0) + 1
            if seen[r[2]] <= args.limit_per_family:
                kept.append(r)
        rows = kept
    write_pool(args.out, rows)


if __name__ == "__main__":
    main()
