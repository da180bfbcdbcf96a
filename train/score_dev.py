#!/usr/bin/python3
"""A trained spectral detector (train_detector.py's detector.pt) on the development set's 16 kHz dumps,
each file scored as Kestrivo scores it: EER, false alarms and misses at the detector's calibrated
threshold, overall and per family, with bootstrap 95% intervals. For comparing candidates; the figures
users get come from evaluate.py, through Kestrivo.

    score_dev.py --detector DIR/detector.pt --eval /work/mldata/eval.tsv [--out DIR/dev.tsv]
"""
import argparse
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from metrics import bootstrap, eer, rates  # noqa: E402
from spectral_detector import SpectralDetector  # noqa: E402
from train_detector import file_scores, read_pcm16  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--detector", required=True)
    ap.add_argument("--eval", required=True)
    ap.add_argument("--out", default="")
    ap.add_argument("--threshold", type=float, default=None)
    args = ap.parse_args()
    torch.set_num_threads(2)
    ck = torch.load(args.detector, map_location="cpu")
    model = SpectralDetector(**ck["config"])
    model.load_state_dict(ck["model"])
    thr = args.threshold if args.threshold is not None else ck["calibration"]["threshold"]
    base = os.path.dirname(os.path.abspath(args.eval))
    lines = [l.rstrip("\n").split("\t") for l in open(args.eval)][1:]
    paths = [os.path.join(base, r[0]) for r in lines]
    label = np.array([r[1] for r in lines])
    family = np.array([r[2] for r in lines])
    s = file_scores(model, [read_pcm16(p) for p in paths])
    if args.out:
        with open(args.out, "w") as f:
            f.write("path\tlabel\tfamily\tp_fake\n")
            for p, l, fam, v in zip(paths, label, family, s):
                f.write(f"{p}\t{l}\t{fam}\t{v:.6f}\n")
    real, fake = s[label == "real"], s[label == "fake"]
    ci = bootstrap(real, fake, thr)
    fa, miss = rates(real, fake, thr)
    print(f"threshold {thr:.4f}: EER {100 * eer(real, fake):.1f} [{100 * ci['eer'][0]:.1f}, {100 * ci['eer'][1]:.1f}]"
          f"  FA {100 * fa:.1f} [{100 * ci['fa'][0]:.1f}, {100 * ci['fa'][1]:.1f}]"
          f"  miss {100 * miss:.1f} [{100 * ci['miss'][0]:.1f}, {100 * ci['miss'][1]:.1f}]")
    for fam in sorted(set(family)):
        m = family == fam
        if label[m][0] == "real":
            print(f"  real/{fam:18s} {m.sum():3d}  EER {100 * eer(s[m], fake):5.1f}  called AI {100 * rates(s[m], [], thr)[0]:5.1f}")
        else:
            print(f"  fake/{fam:18s} {m.sum():3d}  EER {100 * eer(real, s[m]):5.1f}  missed    {100 * rates([], s[m], thr)[1]:5.1f}")


if __name__ == "__main__":
    main()
