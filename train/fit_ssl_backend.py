#!/usr/bin/env python3
"""Fits and chooses the linear back end of the self-supervised detector on cached layer statistics
(ssl_features.py), and measures each candidate.

A fifth of the groups (speakers of the real class and of their copies; voices of the synthetic one),
chosen by a seeded hash, is held out: never fitted, it sets the threshold (the lowest P(fake) calling at
most --target-fa of its real windows' files AI). Candidates are sets of hidden states; each is scored on
the held-out groups, leave-one-generator-out (each synthetic family left out of the fit, then scored
against the held-out real files), and on the development half (`--eval`, evaluation only, never fitted)
with each file-level aggregation of window scores.

    fit_ssl_backend.py --train real.npz,fake.npz,... --eval feats_eval.npz --out DIR [--states 3,6 ...]

`--head mlp` measures a small non-linear back end on the same cache (its fits are saved as .pt); the
export, ssl_export.py, takes the linear back ends (.npz).
"""
import argparse
import json
import os
import sys
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from metrics import bootstrap, eer, rates, threshold_for_fa  # noqa: E402


def load(paths):
    feats, files, rows = [], [], []
    for p in paths:
        d = np.load(p, allow_pickle=False)
        feats.append(d["feats"])
        files.append(d["window_file"] + len(rows))
        rows.extend(d["rows"].tolist())
    return np.concatenate(feats), np.concatenate(files), rows


def pick(feats, states):
    return feats[:, states].reshape(len(feats), -1).astype(np.float32)


def held_out_groups(rows, share, seed):
    """Groups whose seeded hash falls in the lowest `share`; of each class at least one group held out
    and one kept for the fit where it has two, so that even a handful of files has a threshold to set."""
    rank = lambda g: zlib.crc32(f"{seed}:{g}".encode()) % 1000
    held = {r[3] for r in rows if rank(r[3]) < share * 1000}
    for label in ("real", "fake"):
        groups = sorted({r[3] for r in rows if r[1] == label}, key=rank)
        if groups and not held & set(groups):
            held.add(groups[0])
        if len(groups) > 1 and set(groups) <= held:
            held.discard(groups[-1])
    return held


def aggregate(scores, files, how):
    out = {}
    for f in np.unique(files):
        s = np.sort(scores[files == f])[::-1]
        if how == "max":
            out[f] = s[0]
        elif how == "mean":
            out[f] = s.mean()
        elif how.startswith("top"):
            out[f] = s[:int(how[3:])].mean()
        elif how == "median":
            out[f] = float(np.median(s))
    return out


def fit(x, y, c):
    from sklearn.linear_model import LogisticRegression
    mu, sd = x.mean(0), x.std(0) + 1e-5
    lr = LogisticRegression(C=c, max_iter=2000, class_weight="balanced")
    lr.fit((x - mu) / sd, y)
    w = lr.coef_[0] / sd
    b = float(lr.intercept_[0] - (lr.coef_[0] * mu / sd).sum())
    return w.astype(np.float32), b


def p_fake(x, w, b):
    return 1.0 / (1.0 + np.exp(-(x @ w + b)))


class MlpHead:
    """A light non-linear back end: a learnt softmax weighting of the chosen hidden states' statistics,
    standardisation, one hidden layer. Trained with AdamW on the cached windows, classes balanced."""

    def __init__(self, states, hidden=256, epochs=30, seed=1):
        self.states, self.hidden, self.epochs, self.seed = states, hidden, epochs, seed

    def module(self):
        import torch
        from torch import nn
        torch.manual_seed(self.seed)
        n = len(self.states)

        class Head(nn.Module):
            def __init__(self, hidden):
                super().__init__()
                self.layer_logits = nn.Parameter(torch.zeros(n))
                self.norm = nn.LayerNorm(2 * 768)
                self.mlp = nn.Sequential(nn.Linear(2 * 768, hidden), nn.GELU(), nn.Dropout(0.2), nn.Linear(hidden, 1))

            def forward(self, x):  # [b, states, 2, 768] -> fake logit [b]
                w = torch.softmax(self.layer_logits, 0)
                pooled = (x * w[None, :, None, None]).sum(1).reshape(len(x), -1)
                return self.mlp(self.norm(pooled))[:, 0]

        return Head(self.hidden)

    def fit(self, feats, y):
        import torch
        torch.set_num_threads(8)
        x = torch.from_numpy(feats[:, self.states].astype(np.float32))
        t = torch.from_numpy(y.astype(np.float32))
        self.net = self.module()
        opt = torch.optim.AdamW(self.net.parameters(), lr=1e-3, weight_decay=1e-2)
        pos = float(t.mean())
        weight = torch.where(t > 0, 0.5 / pos, 0.5 / (1 - pos))
        g = torch.Generator().manual_seed(self.seed)
        for _ in range(self.epochs):
            self.net.train()
            for idx in torch.randperm(len(x), generator=g).split(128):
                loss = torch.nn.functional.binary_cross_entropy_with_logits(self.net(x[idx]), t[idx], weight[idx])
                opt.zero_grad()
                loss.backward()
                opt.step()
        self.net.eval()
        return self

    def p_fake(self, feats):
        import torch
        with torch.no_grad():
            return torch.sigmoid(self.net(torch.from_numpy(feats[:, self.states].astype(np.float32)))).numpy()


def file_level(scores, files, rows, how="max"):
    agg = aggregate(scores, files, how)
    real = [v for f, v in agg.items() if rows[f][1] == "real"]
    fake = [v for f, v in agg.items() if rows[f][1] == "fake"]
    return np.array(real), np.array(fake), agg


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--train", required=True)
    ap.add_argument("--eval", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("--states", nargs="+", default=["3", "6", "9", "3,6", "4,5,6", "2,4,6,8"])
    ap.add_argument("--c", type=float, nargs="+", default=[0.01])
    ap.add_argument("--hold-out", type=float, default=0.2)
    ap.add_argument("--target-fa", type=float, default=0.05)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-logo", action="store_true")
    ap.add_argument("--drop-families", default="", help="families left out of the fit, e.g. mimi")
    ap.add_argument("--head", choices=["linear", "mlp"], default="linear")
    ap.add_argument("--epochs", type=int, default=30)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    feats, files, rows = load(args.train.split(","))
    if args.drop_families:
        drop = set(args.drop_families.split(","))
        keep = np.array([rows[f][2] not in drop for f in files])
        feats, files = feats[keep], files[keep]
    label = np.array([rows[f][1] == "fake" for f in files])
    held_groups = held_out_groups(rows, args.hold_out, args.seed)
    held = np.array([rows[f][3] in held_groups for f in files])
    families = sorted({rows[f][2] for f in np.unique(files) if rows[f][1] == "fake"})
    ev = load([args.eval]) if args.eval else None
    report = {}
    for chosen, c in [(s, c) for s in args.states for c in args.c]:
        states = [int(s) for s in chosen.split(",")]

        def train(keep):
            """A scorer of [windows, states, 2, 768] statistics, fitted on the windows `keep` marks."""
            if args.head == "mlp":
                head = MlpHead(states, epochs=args.epochs).fit(feats[keep], label[keep])
                return head.p_fake, head
            w, b = fit(pick(feats[keep], states), label[keep], c)
            return (lambda f: p_fake(pick(f, states), w, b)), (w, b)

        score, model = train(~held)
        s = score(feats)
        hr, hf, _ = file_level(s[held], files[held], rows)
        thr = threshold_for_fa(hr, args.target_fa)
        entry = {"states": states, "threshold": thr, "held_out_eer": eer(hr, hf),
                 "held_out_files": [len(hr), len(hf)]}
        if not args.no_logo:
            logo = {}
            for fam in families:
                keep = ~held & np.array([rows[f][2] != fam for f in files])
                s2 = train(keep)[0](feats)
                test = np.array([(rows[f][1] == "real" and held[i]) or rows[f][2] == fam
                                 for i, f in enumerate(files)])
                r2, f2, _ = file_level(s2[test], files[test], rows)
                logo[fam] = eer(r2, f2)
            entry["leave_one_generator_out"] = logo
        if ev is not None:
            es = score(ev[0])
            entry["dev"] = {}
            for how in ("max", "top2", "top3", "mean", "median"):
                er, ef, agg = file_level(es, ev[1], ev[2], how)
                fa, miss = rates(er, ef, thr)
                per, per_eer = {}, {}
                for fam in sorted({r[2] for r in ev[2]}):
                    fr = [v for f, v in agg.items() if ev[2][f][2] == fam]
                    per[fam] = float(np.mean(np.array(fr) >= thr))
                    if ev[2][[f for f in agg if ev[2][f][2] == fam][0]][1] == "fake":
                        per_eer[fam] = eer(er, fr)  # this engine against every real file
                entry["dev"][how] = {"eer": eer(er, ef), "fa": fa, "miss": miss,
                                     "ci": bootstrap(er, ef, thr, n=500), "called_ai_by_family": per,
                                     "eer_by_engine": per_eer}
        name = chosen.replace(",", "_") + (f"_c{c:g}" if len(args.c) > 1 else "")
        entry["c"] = c
        report[name] = entry
        if args.head == "mlp":
            import torch
            torch.save({"states": states, "hidden": model.hidden, "state_dict": model.net.state_dict(),
                        "threshold": thr}, os.path.join(args.out, f"back_end_{name}.pt"))
        else:
            np.savez(os.path.join(args.out, f"back_end_{name}.npz"), states=np.array(states),
                     weight=model[0], bias=np.float32(model[1]), threshold=np.float64(thr))
        dev = entry.get("dev", {}).get("max", {})
        print(f"[fit] states {chosen} C {c:g}: held-out EER {entry['held_out_eer']:.3f}, threshold {thr:.4f}"
              + (f", dev EER max {dev['eer']:.3f} mean {entry['dev']['mean']['eer']:.3f}"
                 f" FA {dev['fa']:.3f} miss {dev['miss']:.3f}"
                 f" tortoise-style clones {entry['dev']['mean']['eer_by_engine'].get('tortoise', float('nan')):.3f}"
                 if dev else "")
              + (f", LOGO {json.dumps({k: round(v, 3) for k, v in entry.get('leave_one_generator_out', {}).items()})}"
                 if not args.no_logo else ""), flush=True)
    with open(os.path.join(args.out, "report.json"), "w") as f:
        json.dump(report, f, indent=1)


if __name__ == "__main__":
    main()
