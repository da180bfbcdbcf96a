#!/usr/bin/python3
"""Score the files of a model's reference.tsv through a Kestrivo executable and compare every window's
P(fake) with the PyTorch figures in the table (tolerance 1e-4). Exit status 0 when all agree.

    check_kestrivo.py KESTRIVO MODEL.onnx SIDECAR.json reference.tsv [--repo DIR]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kestrivo")
    ap.add_argument("model")
    ap.add_argument("sidecar")
    ap.add_argument("reference")
    ap.add_argument("--repo", default=".")
    ap.add_argument("--tolerance", type=float, default=1e-4)
    args = ap.parse_args()
    rows = [l.split("\t") for l in open(args.reference).read().splitlines()[1:]]
    with tempfile.TemporaryDirectory() as tmp:
        d = os.path.join(tmp, "in")
        os.makedirs(d)
        expected = {}
        for i, r in enumerate(rows):
            src = r[0] if r[0].startswith("/") else os.path.join(args.repo, r[0])
            # Batch runs skip "*_16k.wav" (their own dump files), so copies get a neutral name.
            name = f"{i:02d}_{os.path.basename(src).replace('_16k.wav', '.wav')}"
            shutil.copy(src, os.path.join(d, name))
            expected[name] = [float(v) for v in r[5].split(",")]
        out = os.path.join(tmp, "out.jsonl")
        run = subprocess.run([args.kestrivo, d, "--cpu", "--threads", "1", "--no-vad", "--model", args.model,
                              "--sidecar", args.sidecar, "--jsonl", out], capture_output=True, text=True)
        if not os.path.exists(out):
            print(run.stdout, run.stderr, file=sys.stderr)
            return 1
        worst, bad = 0.0, 0
        got = {}
        for line in open(out):
            j = json.loads(line)
            got[os.path.basename(j["filename"])] = [w["p_fake"] for w in j["timeline"]]
        for name, ref in expected.items():
            k = got.get(name)
            if k is None or len(k) != len(ref):
                print(f"{name}: windows {None if k is None else len(k)} != {len(ref)}")
                bad += 1
                continue
            d = max(abs(a - b) for a, b in zip(k, ref))
            worst = max(worst, d)
            if d > args.tolerance:
                print(f"{name}: differs by {d:.2e}: {k} vs {ref}")
                bad += 1
        print(f"{len(expected)} files, {sum(map(len, expected.values()))} windows, worst difference {worst:.2e}, "
              f"{bad} beyond {args.tolerance:g}")
        return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
