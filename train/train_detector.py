#!/usr/bin/python3
"""Train the spectral detector (spectral_detector.py) from scratch on augmented real and synthetic
speech, keep a fifth of the real speakers and of the synthetic voices out of training, and choose the
threshold on them: the lowest P(fake) that calls at most --target-fa of the held-out real files AI,
each file scored as Kestrivo scores it (maximum over its windows).

Input lists are make_augment.py's TSVs (path, label, family, group, ...), paths relative to the list's
folder. Checkpoints go to OUT/last.pt every --every steps; the same command resumes from there.

    train_detector.py --lists A/augmented.0of1.tsv,B/augmented.0of1.tsv --out /work/mldata/det1 --steps 6000

--init continues from another run's detector.pt with new data or settings (a fresh schedule of --steps).
"""
import argparse
import hashlib
import json
import os
import random
import sys
import time
import wave

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import WINDOW, frame, normalise  # noqa: E402
from metrics import eer, threshold_for_fa  # noqa: E402
from spectral_detector import SpectralDetector  # noqa: E402


def read_pcm16(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1 and w.getframerate() == 16000, path
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").copy()


def group_rank(group, seed):
    return int(hashlib.sha256(f"{seed}:{group}".encode()).hexdigest()[:8], 16) / 0xFFFFFFFF


def choose_held_out(rows, share, seed):
    """A fixed share of the groups (speakers, voices), by hash, so that every run holds out the same ones;
    at least one real group goes out and one stays in, so tiny runs (the smoke test) still calibrate."""
    real = sorted({r["group"] for r in rows if r["label"] == "real"}, key=lambda g: group_rank(g, seed))
    out = {g for r in rows for g in [r["group"]] if group_rank(g, seed) < share}
    if real and not out & set(real):
        out.add(real[0])
    if len(real) > 1 and set(real) <= out:
        out.discard(real[-1])
    return out


def load_lists(paths):
    rows = []
    for p in paths:
        base = os.path.dirname(os.path.abspath(p))
        lines = [l.rstrip("\n").split("\t") for l in open(p)]
        ix = {h: i for i, h in enumerate(lines[0])}
        for r in lines[1:]:
            rows.append({"path": os.path.join(base, r[ix["path"]]), "label": r[ix["label"]],
                         "family": r[ix["family"]], "group": r[ix["group"]]})
    return rows


def sample_window(x, rng, crop):
    """Kestrivo tiles a signal shorter than its window; a training crop is cut from that tiled window.
    Both classes then get the same touches, so that none is a cue: a faint noise floor (synthesisers
    write exact digital silence, recordings never do), at times a stretch of exact silence (as an edited
    or gated recording has), and at times a band limit below 8 kHz."""
    if len(x) < WINDOW:
        x = np.tile(x, -(-WINDOW // len(x)))[:WINDOW]
    s = rng.randrange(len(x) - crop + 1)
    w = x[s:s + crop].astype(np.float32) / 32768.0
    if rng.random() < 0.5:
        rms = float(np.sqrt(np.mean(w * w))) + 1e-9
        level = rms * 10 ** (rng.uniform(-90, -50) / 20)
        w = w + np.random.default_rng(rng.randrange(1 << 30)).standard_normal(crop).astype(np.float32) * level
    if rng.random() < 0.15:
        n = rng.randrange(crop // 20, crop // 3)
        at = rng.randrange(crop - n)
        w[at:at + n] = 0.0
    if rng.random() < 0.2:  # a source band-limited below 8 kHz (a lower rate, a codec, a microphone)
        spectrum = np.fft.rfft(w)
        f = np.fft.rfftfreq(crop, 1 / 16000)
        cut, slope = rng.uniform(3500, 7500), rng.uniform(100, 800)
        spectrum *= 1 / (1 + np.exp((f - cut) / slope))
        w = np.fft.irfft(spectrum, crop).astype(np.float32)
    return w


def file_scores(model, signals, batch=16):
    """Kestrivo's file score: the maximum P(fake) over its windows (normalised as Kestrivo does)."""
    model.eval()
    out = []
    with torch.no_grad():
        for x in signals:
            w, _ = frame(x.astype(np.float32) / 32768.0)
            p = []
            for i in range(0, len(w), batch):
                logits = model(torch.tensor(normalise(w[i:i + batch])))
                p.append(torch.softmax(logits.double(), -1)[:, 0].numpy())
            out.append(float(np.concatenate(p).max()))
    model.train()
    return np.array(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lists", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--steps", type=int, default=6000)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--crop", type=int, default=32000)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--every", type=int, default=500)
    ap.add_argument("--hold-out", type=float, default=0.2)
    ap.add_argument("--target-fa", type=float, default=0.05)
    ap.add_argument("--family-weights", default="", help="FAMILY=W[,...]: draw weight of a synthetic family "
                    "(default 1 each; real and synthetic are drawn half and half)")
    ap.add_argument("--exclude", default="", help="families left out of training and hold-out (leave-one-out)")
    ap.add_argument("--no-channel-norm", action="store_true")
    ap.add_argument("--init", default="", help="start from this detector.pt's weights (fine-tuning); the "
                    "optimiser and schedule start afresh")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    os.makedirs(args.out, exist_ok=True)
    exclude = set(filter(None, args.exclude.split(",")))
    rows = [r for r in load_lists(args.lists.split(",")) if r["family"] not in exclude]
    # Copy-synthesis has its source's speaker as its group, so a held-out speaker's vocoded copies are
    # held out with the speaker.
    out_groups = choose_held_out(rows, args.hold_out, args.seed)
    for r in rows:
        r["held_out"] = r["group"] in out_groups
    train = [r for r in rows if not r["held_out"]]
    held = [r for r in rows if r["held_out"]]
    for what, part, label in (("training", train, "real"), ("training", train, "fake"), ("held-out", held, "real")):
        if not any(r["label"] == label for r in part):
            sys.exit(f"no {label} {what} files: the lists need real speech of at least two speakers and synthetic speech")
    print(f"{len(train)} training files, {len(held)} held out", flush=True)
    for r in rows:
        r["x"] = read_pcm16(r["path"])

    weights = {f: 1.0 for f in {r["family"] for r in train if r["label"] == "fake"}}
    for item in filter(None, args.family_weights.split(",")):
        f, w = item.split("=")
        if f in weights:
            weights[f] = float(w)
    real = [r for r in train if r["label"] == "real"]
    fake_by_family = {f: [r for r in train if r["family"] == f] for f in weights}
    families = sorted(weights)
    fam_w = [weights[f] for f in families]

    torch.manual_seed(args.seed)
    model = SpectralDetector(channel_norm=not args.no_channel_norm)
    if args.init:
        model.load_state_dict(torch.load(args.init, map_location="cpu")["model"])
    opt = torch.optim.AdamW(model.parameters(), args.lr, weight_decay=1e-2)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, args.lr, total_steps=args.steps, pct_start=0.05)
    step = 0
    last = os.path.join(args.out, "last.pt")
    if os.path.exists(last):
        ck = torch.load(last, map_location="cpu")
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        sched.load_state_dict(ck["sched"])
        step = ck["step"]
        print(f"resumed at step {step}", flush=True)
    rng = random.Random(f"{args.seed}-{step}")
    t0, running = time.time(), []
    while step < args.steps:
        xs, ys = [], []
        for i in range(args.batch):
            if i % 2 == 0:
                r = rng.choice(real)
            else:
                r = rng.choice(fake_by_family[rng.choices(families, fam_w)[0]])
            xs.append(sample_window(r["x"], rng, args.crop))
            ys.append(0 if r["label"] == "fake" else 1)
        x = torch.tensor(normalise(np.stack(xs)))
        loss = F.cross_entropy(model(x), torch.tensor(ys), label_smoothing=0.05)
        opt.zero_grad()
        loss.backward()
        opt.step()
        sched.step()
        step += 1
        running.append(loss.item())
        if step % 50 == 0:
            print(f"step {step} loss {np.mean(running):.4f} ({(time.time() - t0) / 50:.2f} s/step)", flush=True)
            running, t0 = [], time.time()
        if step % args.every == 0 or step == args.steps:
            torch.save({"model": model.state_dict(), "opt": opt.state_dict(), "sched": sched.state_dict(),
                        "step": step}, last + ".tmp")
            os.replace(last + ".tmp", last)

    # Held-out files scored as Kestrivo scores them; the threshold for the target false-alarm share.
    scores = file_scores(model, [r["x"] for r in held])
    labels = np.array([r["label"] == "fake" for r in held])
    t = threshold_for_fa(scores[~labels], args.target_fa)
    per_family = {}
    for f in sorted({r["family"] for r in held}):
        m = np.array([r["family"] == f for r in held])
        per_family[f] = {"files": int(m.sum()), "called_ai": float(np.mean(scores[m] >= t))}
    summary = {"threshold": t, "target_fa": args.target_fa, "held_out_eer": float(eer(scores[~labels], scores[labels])),
               "held_out_files": len(held), "families": per_family, "steps": args.steps,
               "channel_norm": not args.no_channel_norm, "exclude": sorted(exclude), "init": args.init,
               "lists": args.lists.split(",")}
    torch.save({"model": model.state_dict(), "config": {"channel_norm": not args.no_channel_norm},
                "calibration": summary}, os.path.join(args.out, "detector.pt"))
    with open(os.path.join(args.out, "held_out.json"), "w") as f:
        json.dump(summary, f, indent=1)
    with open(os.path.join(args.out, "held_out_scores.tsv"), "w") as f:
        f.write("path\tlabel\tfamily\tp_fake\n")
        for r, s in zip(held, scores):
            f.write(f"{r['path']}\t{r['label']}\t{r['family']}\t{s:.6f}\n")
    print(json.dumps(summary, indent=1))


if __name__ == "__main__":
    main()
