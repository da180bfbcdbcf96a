#!/usr/bin/python3
"""Leave-one-engine-out for the spectral detector: one training run without each synthetic training
engine that the development set also has (its threshold re-chosen on held-out real training speakers, as for the shipped model), then that
engine's development files scored against every real development file. A run with nothing left out, at
the same budget, is the row to compare with. Runs are resumable (train_detector.py's checkpoints).

    loeo_detector.py --lists A.tsv,B.tsv --eval /work/mldata/eval.tsv --out /work/mldata/loeo --steps 300 --batch 16
"""
import argparse
import json
import os
import subprocess
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from metrics import bootstrap, eer, rates  # noqa: E402
from spectral_detector import SpectralDetector  # noqa: E402
from train_detector import file_scores, load_lists, read_pcm16  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lists", required=True)
    ap.add_argument("--eval", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--steps", type=int, default=300)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--threads", type=int, default=2)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    base = os.path.dirname(os.path.abspath(args.eval))
    rows = [l.rstrip("\n").split("\t") for l in open(args.eval)][1:]
    label = np.array([r[1] for r in rows])
    family = np.array([r[2] for r in rows])
    # Only engines the development set has can be measured once left out.
    engines = sorted({r["family"] for r in load_lists(args.lists.split(",")) if r["label"] == "fake"}
                     & set(family[label == "fake"]))
    signals = [read_pcm16(os.path.join(base, r[0])) for r in rows]
    results = []
    for left_out in [""] + engines:
        run = os.path.join(args.out, left_out or "none")
        if not os.path.exists(os.path.join(run, "detector.pt")):
            subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "train_detector.py"),
                            "--lists", args.lists, "--out", run, "--steps", str(args.steps),
                            "--batch", str(args.batch), "--every", "100", "--threads", str(args.threads),
                            "--exclude", left_out], check=True)
        ck = torch.load(os.path.join(run, "detector.pt"), map_location="cpu")
        model = SpectralDetector(**ck["config"])
        model.load_state_dict(ck["model"])
        thr = ck["calibration"]["threshold"]
        s = file_scores(model, signals)
        real = s[label == "real"]
        fa = rates(real, [], thr)[0]
        for engine in ([left_out] if left_out else engines):
            fake = s[(label == "fake") & (family == engine)]
            ci = bootstrap(real, fake, thr)
            results.append({"left_out": left_out or "none", "engine": engine, "files": int(len(fake)),
                            "eer": eer(real, fake), "eer_ci": ci["eer"], "miss": rates([], fake, thr)[1],
                            "miss_ci": ci["miss"], "threshold": thr, "real_fa": fa})
    with open(os.path.join(args.out, "loeo.json"), "w") as f:
        json.dump(results, f, indent=1)
    print("| engine | run | files | EER % [95% CI] | misses % [95% CI] | threshold | real FA % |")
    print("|---|---|---|---|---|---|---|")
    for r in results:
        print(f"| {r['engine']} | {'left out' if r['left_out'] != 'none' else 'all engines'} | {r['files']} "
              f"| {100 * r['eer']:.1f} [{100 * r['eer_ci'][0]:.1f}, {100 * r['eer_ci'][1]:.1f}] "
              f"| {100 * r['miss']:.1f} [{100 * r['miss_ci'][0]:.1f}, {100 * r['miss_ci'][1]:.1f}] "
              f"| {r['threshold']:.4f} | {100 * r['real_fa']:.1f} |")


if __name__ == "__main__":
    main()
