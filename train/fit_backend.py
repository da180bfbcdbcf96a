#!/usr/bin/python3
"""Fit the back end, choose its threshold on held-out training speech, and measure it on the
development set (per family, with bootstrap intervals, and leave-one-engine-out).

    fit_backend.py --train feats_train.npz --eval feats_eval.npz --out DIR [--hidden 0] [--fa 0.05]

Writes DIR/back_end.pt (state dict + config + threshold), DIR/report.json and DIR/report.md.
The threshold is chosen without the development set: it is the lowest one that calls at most --fa of
the held-out real training files AI (speaker-fold cross-validation over every augmented variant, so
across channels and codecs).
"""
import argparse
import json
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backend import Features, cross_val, fit, p_fake  # noqa: E402
from metrics import bootstrap, eer, rates, threshold_for_fa  # noqa: E402

TRAIN_ENGINES = ("espeak_ng", "mbrola", "festival", "flite", "pico")
# Development families that must not fit anything that ships (the dev README's "evaluation only").
EVAL_ONLY = ("tortoise", "tortoise_voices")


def dev_table(ev, scores, thr):
    real = ~ev.is_fake
    rows = []
    b = bootstrap(scores[real], scores[ev.is_fake], thr)
    fa, miss = rates(scores[real], scores[ev.is_fake], thr)
    rows.append({"family": "ALL", "n": int(ev.n_files), "eer": eer(scores[real], scores[ev.is_fake]),
                 "fa": fa, "miss": miss, "ci": b})
    for fam in sorted(set(ev.meta["family"])):
        m = ev.meta["family"] == fam
        is_fake = ev.is_fake[m][0]
        if is_fake:
            # an engine against all real files
            e = eer(scores[real], scores[m])
            bb = bootstrap(scores[real], scores[m], thr)
            rows.append({"family": fam, "label": "fake", "n": int(m.sum()), "eer": e,
                         "miss": rates([], scores[m], thr)[1], "ci": bb})
        else:
            bb = bootstrap(scores[m], scores[ev.is_fake], thr)
            rows.append({"family": fam, "label": "real", "n": int(m.sum()),
                         "eer": eer(scores[m], scores[ev.is_fake]), "fa": rates(scores[m], [], thr)[0], "ci": bb})
    return rows


def pct(v):
    return "-" if v is None or (isinstance(v, float) and np.isnan(v)) else f"{100 * v:.1f}"


def md_table(rows):
    out = ["| family | files | EER % [95% CI] | false alarms % [95% CI] | misses % [95% CI] |",
           "|---|---|---|---|---|"]
    for r in rows:
        ci = r["ci"]
        e = f"{pct(r['eer'])} [{pct(ci['eer'][0])}, {pct(ci['eer'][1])}]"
        fa = f"{pct(r['fa'])} [{pct(ci['fa'][0])}, {pct(ci['fa'][1])}]" if "fa" in r else ""
        mi = f"{pct(r['miss'])} [{pct(ci['miss'][0])}, {pct(ci['miss'][1])}]" if "miss" in r else ""
        out.append(f"| {r['family']} | {r['n']} | {e} | {fa} | {mi} |")
    return "\n".join(out)


def choose_threshold(tr, mask, cfg, fa):
    cv = cross_val(tr, mask, cfg, leave_out_family=TRAIN_ENGINES)
    real = mask & ~tr.is_fake
    thr = threshold_for_fa(cv[real], fa)
    fake = mask & tr.is_fake
    return thr, cv, {"cv_eer": eer(cv[real], cv[fake]), "cv_fa": rates(cv[real], [], thr)[0],
                     "cv_miss": rates([], cv[fake], thr)[1]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--train", required=True)
    ap.add_argument("--eval", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--hidden", type=int, default=0)
    ap.add_argument("--wd", type=float, default=1e-3)
    ap.add_argument("--epochs", type=int, default=400)
    ap.add_argument("--fa", type=float, default=0.05)
    ap.add_argument("--exclude", default="", help="training families to leave out, comma separated")
    ap.add_argument("--loeo", action="store_true", help="also refit without each training engine")
    args = ap.parse_args()
    torch.set_num_threads(1)
    os.makedirs(args.out, exist_ok=True)
    cfg = {"hidden": args.hidden, "weight_decay": args.wd, "epochs": args.epochs}
    tr = Features(args.train)
    ev = Features(args.eval)
    base = ~np.isin(tr.meta["family"], [x for x in args.exclude.split(",") if x])

    thr, cv, cvstats = choose_threshold(tr, base, cfg, args.fa)
    model = fit(tr, base, **cfg)
    scores = ev.file_scores(p_fake(model, ev.emb))
    report = {"config": cfg, "fa_target": args.fa, "threshold": thr, **cvstats,
              "dev": dev_table(ev, scores, thr), "dev_scores": scores.tolist()}
    cv_fam = {}
    for fam in sorted(set(tr.meta["family"][base])):
        m = base & (tr.meta["family"] == fam)
        cv_fam[fam] = (rates(cv[m], [], thr)[0] if not tr.is_fake[m][0] else rates([], cv[m], thr)[1])
    report["cv_by_family"] = cv_fam

    if args.loeo:
        loeo = []
        real = ~ev.is_fake
        for e in TRAIN_ENGINES:
            m = base & (tr.meta["family"] != e)
            t_e, _, _ = choose_threshold(tr, m, cfg, args.fa)
            s = ev.file_scores(p_fake(fit(tr, m, **cfg), ev.emb))
            fam = ev.meta["family"] == e
            loeo.append({"family": e, "n": int(fam.sum()), "threshold": t_e,
                         "eer": eer(s[real], s[fam]), "miss": rates([], s[fam], t_e)[1],
                         "ci": bootstrap(s[real], s[fam], t_e),
                         "eer_seen": eer(scores[real], scores[fam]), "miss_seen": rates([], scores[fam], thr)[1]})
        report["loeo"] = loeo

    torch.save({"state_dict": model.state_dict(), "config": cfg, "dim": int(tr.emb.shape[1]),
                "threshold": thr, "fa_target": args.fa}, os.path.join(args.out, "back_end.pt"))
    with open(os.path.join(args.out, "report.json"), "w") as f:
        json.dump(report, f, indent=1)
    lines = [f"config {cfg}, threshold {thr:.4f} (held-out real training files at {100 * args.fa:.0f}% FA)",
             f"CV on training speech: EER {pct(cvstats['cv_eer'])}%, FA {pct(cvstats['cv_fa'])}%, "
             f"miss {pct(cvstats['cv_miss'])}%",
             "CV by training family (FA for real, miss for fake): "
             + ", ".join(f"{k} {pct(v)}" for k, v in cv_fam.items()), "", md_table(report["dev"])]
    if args.loeo:
        lines += ["", "| engine left out of training | files | EER % [95% CI] | misses % [95% CI] | "
                      "EER % when seen | misses % when seen |", "|---|---|---|---|---|---|"]
        for r in report["loeo"]:
            lines.append(f"| {r['family']} | {r['n']} | {pct(r['eer'])} [{pct(r['ci']['eer'][0])}, "
                         f"{pct(r['ci']['eer'][1])}] | {pct(r['miss'])} [{pct(r['ci']['miss'][0])}, "
                         f"{pct(r['ci']['miss'][1])}] | {pct(r['eer_seen'])} | {pct(r['miss_seen'])} |")
    with open(os.path.join(args.out, "report.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
