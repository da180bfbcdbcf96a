#!/usr/bin/python3
"""Train one of the vocoders of vocoder.py on the real training speech (LibriSpeech), with checkpoints
that a later run resumes from (the same command continues where the last checkpoint stopped).

    nice -n 19 /usr/bin/python3 train/train_vocoder.py --arch vocos --out /work/mldata/voc_vocos --steps 20000
"""
import argparse
import glob
import os
import random
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SHARED, read_audio  # noqa: E402
from vocoder import GENERATORS, HOP, Discriminators, LogMel, f0_track  # noqa: E402


def load_speech(librispeech, cache):
    """Every utterance at 16 kHz, each brought to a peak of 0.95, with its F0 track; cached in one file."""
    if os.path.exists(cache):
        z = np.load(cache)
        n = len(z.files) // 2
        return [z[f"u{i:04d}"] for i in range(n)], [z[f"f{i:04d}"] for i in range(n)]
    paths = sorted(glob.glob(os.path.join(librispeech, "*", "*.flac")))
    xs, f0s = [], []
    for p in paths:
        x = read_audio(p)
        xs.append((x / max(np.abs(x).max(), 1e-4) * 0.95).astype(np.float32))
        f0s.append(f0_track(xs[-1]))
    np.savez(cache, **{f"u{i:04d}": x for i, x in enumerate(xs)}, **{f"f{i:04d}": f for i, f in enumerate(f0s)})
    return xs, f0s


def batch(xs, f0s, rng, n, segment):
    """Segments that start on a frame boundary, with the F0 of their frames."""
    frames = segment // HOP + 1
    out = np.zeros((n, segment), np.float32)
    f0 = np.zeros((n, frames), np.float32)
    for i in range(n):
        k = rng.randrange(len(xs))
        x, f = xs[k], f0s[k]
        s = rng.randrange(max(1, (len(x) - segment) // HOP)) * HOP
        piece = x[s:s + segment]
        out[i, :len(piece)] = piece
        fp = f[s // HOP:s // HOP + frames]
        f0[i, :len(fp)] = fp
        out[i] *= 10 ** (rng.uniform(-12, 0) / 20)
    return torch.tensor(out), torch.tensor(f0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--arch", choices=sorted(GENERATORS), required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--librispeech", default=os.path.join(SHARED, "train", "librispeech"))
    ap.add_argument("--steps", type=int, default=20000)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--segment", type=int, default=32 * HOP)
    ap.add_argument("--lr", type=float, default=2e-4)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--every", type=int, default=500, help="checkpoint every N steps (each one kept)")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    os.makedirs(args.out, exist_ok=True)
    xs, f0s = load_speech(args.librispeech, os.path.join(args.out, "speech16k.npz"))
    torch.manual_seed(args.seed)
    mel = LogMel()
    g, d = GENERATORS[args.arch](), Discriminators()
    opt_g = torch.optim.AdamW(g.parameters(), args.lr, betas=(0.8, 0.99), weight_decay=0.01)
    opt_d = torch.optim.AdamW(d.parameters(), args.lr, betas=(0.8, 0.99), weight_decay=0.01)
    step = 0
    last = os.path.join(args.out, "last.pt")
    if os.path.exists(last):
        ck = torch.load(last, map_location="cpu")
        g.load_state_dict(ck["generator"])
        d.load_state_dict(ck["discriminators"])
        opt_g.load_state_dict(ck["opt_g"])
        opt_d.load_state_dict(ck["opt_d"])
        step = ck["step"]
        torch.set_rng_state(ck["torch_rng"])
        print(f"resumed at step {step}", flush=True)
    rng = random.Random(f"{args.seed}-{step}")
    t0 = time.time()
    while step < args.steps:
        x, f0 = batch(xs, f0s, rng, args.batch, args.segment)
        m = mel(x)
        y = g(m, f0)[:, :x.shape[1]]
        if y.shape[1] < x.shape[1]:
            y = F.pad(y, (0, x.shape[1] - y.shape[1]))
        # Discriminators: least-squares GAN.
        loss_d = 0.0
        for (real, _), (fake, _) in zip(d(x), d(y.detach())):
            loss_d = loss_d + torch.mean((1 - real) ** 2) + torch.mean(fake ** 2)
        opt_d.zero_grad()
        loss_d.backward()
        opt_d.step()
        # Generator: adversarial, feature matching, and 45 x mel L1.
        loss_mel = F.l1_loss(mel(y), m)
        loss_adv, loss_fm = 0.0, 0.0
        with torch.no_grad():
            real_out = d(x)
        for (fake, f_feats), (_, r_feats) in zip(d(y), real_out):
            loss_adv = loss_adv + torch.mean((1 - fake) ** 2)
            loss_fm = loss_fm + sum(F.l1_loss(a, b) for a, b in zip(f_feats, r_feats))
        loss_g = loss_adv + 2 * loss_fm + 45 * loss_mel
        opt_g.zero_grad()
        loss_g.backward()
        opt_g.step()
        step += 1
        if step % 50 == 0:
            print(f"step {step} mel {loss_mel.item():.3f} adv {float(loss_adv):.3f} fm {float(loss_fm):.3f} "
                  f"d {float(loss_d):.3f} ({(time.time() - t0) / 50:.2f} s/step)", flush=True)
            t0 = time.time()
        if step % args.every == 0 or step == args.steps:
            ck = {"arch": args.arch, "step": step, "generator": g.state_dict(), "discriminators": d.state_dict(),
                  "opt_g": opt_g.state_dict(), "opt_d": opt_d.state_dict(), "torch_rng": torch.get_rng_state()}
            torch.save(ck, last + ".tmp")
            os.replace(last + ".tmp", last)
            torch.save({"arch": args.arch, "step": step, "generator": g.state_dict()},
                       os.path.join(args.out, f"g_{step:06d}.pt"))


if __name__ == "__main__":
    main()
