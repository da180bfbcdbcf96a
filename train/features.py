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
import pickle
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SHARED, frame, normalise, read_audio, read_wav16  # noqa: E402
from detector import INPUT_SCALE, load_encoder  # noqa: E402


def pick(k, m, key):
    """At most m of k window indices: evenly spread and including the first and the last, or for m = 1
    one index drawn from the file's name (so a file's variants do not all give their first window)."""
    if k <= m:
        return list(range(k))
    if m == 1:
        return [zlib.crc32(key.encode()) % k]
    return sorted(set(int(round(i)) for i in np.linspace(0, k - 1, m)))


ORT_NODE = os.environ.get("KESTRIVO_ORT_NODE", "")
EMBEDDING_ONNX = os.path.join(SHARED, "models", "aasist", "aasist_embedding.onnx")


def embed_ort(windows):
    """The same encoder through ONNX Runtime (onnxruntime-node): AASIST's exported embedding graph."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.f32"), os.path.join(tmp, "out.f32")
        np.ascontiguousarray(windows, dtype=np.float32).tofile(src)
        subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "ort_embed.mjs"),
                        EMBEDDING_ONNX, "embedding", src, str(windows.shape[1]), dst], check=True)
        return np.fromfile(dst, dtype=np.float32).reshape(len(windows), -1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--base", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("--max-windows", type=int, default=0)
    ap.add_argument("--wav16", action="store_true")
    ap.add_argument("--encoder", default="AASIST")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--snapshot", default="",
                    help="write the files a run still going on has computed so far to this path, and stop")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    enc = load_encoder(args.encoder)
    lines = [l.rstrip("\n").split("\t") for l in open(args.list)]
    head, rows = lines[0], lines[1:]
    col = head.index("path")
    partial = args.out + ".partial.pkl"
    done = {}
    if os.path.exists(partial):  # resume after an interruption
        with open(partial, "rb") as f:
            done = pickle.load(f)
    if args.snapshot:
        rows = [r for r in rows if os.path.join(args.base, r[col]) in done]
        args.out = args.snapshot
    t0 = time.time()
    emb, logit, fidx = [], [], []
    use_ort = bool(ORT_NODE) and args.encoder == "AASIST"
    chunk = 24 if use_ort else 1
    for c0 in range(0, len(rows), chunk):
        todo = []
        for i in range(c0, min(c0 + chunk, len(rows))):
            path = os.path.join(args.base, rows[i][col])
            if path in done:
                continue
            x = read_wav16(path) if args.wav16 else read_audio(path)
            w, _ = frame(x)
            if args.max_windows:
                w = w[pick(len(w), args.max_windows, path)]
            todo.append((path, normalise(w) * INPUT_SCALE))
        if todo:
            allw = np.concatenate([w for _, w in todo])
            with torch.no_grad():
                if use_ort:
                    e = torch.tensor(embed_ort(allw))
                    l = enc.out_layer(e)
                else:
                    e, l = enc(torch.tensor(allw))
            e, l = e.numpy(), l.numpy()
            k = 0
            for path, w in todo:
                done[path] = (e[k:k + len(w)], l[k:k + len(w)])
                k += len(w)
        for i in range(c0, min(c0 + chunk, len(rows))):
            e, l = done[os.path.join(args.base, rows[i][col])]
            emb.append(e)
            logit.append(l)
            fidx.extend([i] * len(e))
        if todo:
            with open(partial + ".tmp", "wb") as f:
                pickle.dump(done, f)
            os.replace(partial + ".tmp", partial)
        print(f"{min(c0 + chunk, len(rows))}/{len(rows)} files, {time.time() - t0:.0f} s", file=sys.stderr, flush=True)
    np.savez(args.out, emb=np.concatenate(emb), logit=np.concatenate(logit), file_index=np.array(fidx),
             head=np.array(head), rows=np.array(rows, dtype=object))
    if os.path.exists(partial) and not args.snapshot:
        os.remove(partial)


if __name__ == "__main__":
    main()
