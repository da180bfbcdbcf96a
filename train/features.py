#!/usr/bin/python3
"""Frozen-encoder features: every file is framed as Kestrivo frames it, each window normalised as
Kestrivo does (do_normalize) and scaled to the detector's input level, then AASIST's 160-value hidden
vector (and its own two logits) are computed.

    features.py --list L.tsv --base DIR --out F.npz [--max-windows 4] [--wav16]

L.tsv has a 'path' column (relative to --base) plus any metadata columns, which are stored as they are.
With --wav16 the files are read as 16 kHz 16-bit WAV without resampling (Kestrivo's --dump output);
otherwise ffmpeg decodes and resamples them.
"""
import argparse
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SHARED, frame, normalise, read_audio, read_wav16  # noqa: E402
from detector import INPUT_SCALE, load_encoder  # noqa: E402


def pick(k, m):
    """At most m of k window indices, evenly spread and always including the first and the last."""
    if k <= m:
        return list(range(k))
    return sorted(set(int(round(i)) for i in np.linspace(0, k - 1, m)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--base", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("--max-windows", type=int, default=0)
    ap.add_argument("--wav16", action="store_true")
    ap.add_argument("--encoder", default="AASIST")
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    enc = load_encoder(args.encoder)
    lines = [l.rstrip("\n").split("\t") for l in open(args.list)]
    head, rows = lines[0], lines[1:]
    col = head.index("path")
    partial = args.out + ".partial.npz"
    done = {}
    if os.path.exists(partial):  # resume after an interruption
        z = np.load(partial, allow_pickle=True)
        done = dict(zip(z["done_paths"].tolist(), z["done_feats"].tolist()))
    t0 = time.time()
    emb, logit, fidx = [], [], []
    for i, r in enumerate(rows):
        path = os.path.join(args.base, r[col])
        if path in done:
            e, l = done[path]
        else:
            x = read_wav16(path) if args.wav16 else read_audio(path)
            w, _ = frame(x)
            if args.max_windows:
                w = w[pick(len(w), args.max_windows)]
            with torch.no_grad():
                e, l = enc(torch.tensor(normalise(w) * INPUT_SCALE))
            e, l = e.numpy(), l.numpy()
            done[path] = (e, l)
        emb.append(e)
        logit.append(l)
        fidx.extend([i] * len(e))
        if (i + 1) % 20 == 0:
            np.savez(partial, done_paths=np.array(list(done), dtype=object),
                     done_feats=np.array(list(done.values()), dtype=object))
            print(f"{i + 1}/{len(rows)} files, {time.time() - t0:.0f} s", file=sys.stderr, flush=True)
    np.savez(args.out, emb=np.concatenate(emb), logit=np.concatenate(logit), file=np.array(fidx),
             head=np.array(head), rows=np.array(rows, dtype=object))
    if os.path.exists(partial):
        os.remove(partial)


if __name__ == "__main__":
    main()
