#!/usr/bin/env python3
"""Layer statistics of the self-supervised encoder (ssl_encoder.py; or Whisper's, whisper_encoder.py) for
every file of a list, cached for fitting and probing back ends without running the encoder again.

Training lists: `--crops K` random 4-s crops per file (seeded per file; a file of at most 4 s is tiled as
Kestrivo tiles it). Development lists (`--wav16`, Kestrivo's own 16 kHz dumps): every window Kestrivo
scores, so file-level aggregations can be compared. Each window is normalised exactly as Kestrivo does.

    ssl_features.py --list LIST.tsv --out FEATS.npz [--crops 2 | --wav16] [--threads 8] [--encoder whisper-base]

Output: `feats` float16 [windows, layers + 1, 2 (mean, std), width (768; Whisper base 512)], `window_file`
(the window's row in the list), `rows` (the list's rows: path, label, family, group). Resumable: an
existing output's files are kept.
"""
import argparse
import os
import random
import sys
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import frame, normalise, read_audio, read_wav16  # noqa: E402
from ssl_encoder import WINDOW, layer_statistics, statistics_session  # noqa: E402
import whisper_encoder  # noqa: E402


def crops(x, k, seed):
    if len(x) <= WINDOW:
        return frame(x, WINDOW)[0]
    rng = random.Random(seed)
    starts = sorted({rng.randrange(0, len(x) - WINDOW + 1) for _ in range(k)})
    return np.stack([x[s:s + WINDOW] for s in starts])


def save(path, feats, files, rows):
    """Written whole under a temporary name, so an interrupted run resumes from the last save."""
    with open(path + ".part", "wb") as f:
        np.savez(f, feats=np.concatenate(feats), window_file=np.array(files, dtype=np.int32),
                 rows=np.array(rows, dtype=str))
    os.replace(path + ".part", path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--crops", type=int, default=2)
    ap.add_argument("--wav16", action="store_true")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--encoder-dir", default=os.environ.get("KESTRIVO_ENCODER_DIR"))
    ap.add_argument("--encoder", choices=["wav2vec2"] + sorted(whisper_encoder.ENCODERS), default="wav2vec2")
    ap.add_argument("--layers", type=int, help="encoder layers run (the states after the last are left out); "
                    "default all (wav2vec2: 12)")
    ap.add_argument("--part", default="0/1", help="K/N: every N-th file from K")
    args = ap.parse_args()
    base = os.path.dirname(os.path.abspath(args.list))
    rows = [l.split("\t")[:4] for l in open(args.list).read().splitlines()[1:]]
    k, n = (int(v) for v in args.part.split("/"))
    rows = rows[k::n]
    index = {}
    if os.path.exists(args.out):
        old = np.load(args.out, allow_pickle=False)
        feats_old, file_old = old["feats"], old["window_file"]
        index = {r[0]: i for i, r in enumerate(old["rows"])}
    if args.encoder in whisper_encoder.ENCODERS:
        session = whisper_encoder.statistics_session(args.encoder, args.encoder_dir, args.layers, args.threads)
    else:
        session = statistics_session(args.encoder_dir, args.layers or 12, args.threads)
    feats, files = [], []
    for i, (path, label, family, group) in enumerate(rows):
        if path in index:
            keep = file_old == index[path]
            feats.append(feats_old[keep])
            files.extend([i] * int(keep.sum()))
            continue
        full = path if os.path.isabs(path) else os.path.join(base, path)
        x = read_wav16(full) if args.wav16 else read_audio(full)
        if len(x) == 0:
            continue
        w = frame(x, WINDOW)[0] if args.wav16 else crops(x, args.crops, zlib.crc32(path.encode()))
        f = layer_statistics(session, normalise(w)).astype(np.float16)
        feats.append(f)
        files.extend([i] * len(f))
        if i % 100 == 99:
            save(args.out, feats, files, rows[:i + 1])
            print(f"[features] {i + 1}/{len(rows)}", flush=True)
    save(args.out, feats, files, rows)
    print(f"[features] {len(files)} windows of {len(rows)} files -> {args.out}")


if __name__ == "__main__":
    main()
