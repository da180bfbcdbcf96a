#!/usr/bin/python3
"""Channel and codec augmentation, applied alike to both classes so that the channel stops being a
cue: level changes of +-20 dB, noise, a little reverberation, the telephone band at 8 kHz with G.711
mu-law / A-law, GSM or G.726, and MP3, Vorbis, Opus, AAC at low bit rates (sox and ffmpeg). Some
utterances are first cut to 1-3 s, as short clips are tiled by Kestrivo.

Input: a TSV with columns path, label (real|fake), family, group. Output: OUT/<i>_<v>.wav and
OUT/augmented.tsv with the same columns plus 'source', 'variant' and 'channel'. Variant 0 is the clean
signal at a random level; the others draw a random channel. Seeded per file, so reruns and resumed
runs give the same files.

`--floor` makes the silence between and around the words alike in both classes: synthesisers write
exact zeros there, and edited studio or telephone prompts do too, while read and crowd-sourced
recordings carry a noise floor. A real file's pauses are gated to exact zeros (20-ms frames more than
30-45 dB below its loudest, with a 60-ms hold and 5-ms fades) and its ends trimmed and padded with
0.05-0.5 s of zeros; a synthetic file gets a white, pink or brown noise floor at -70 to -45 dBFS, and
20 dB at least under its speech. Each such variant is drawn clean or through a random channel, half and
half, the floor placed after the recording's noise and level and before the codec.

    /usr/bin/python3 train/make_augment.py --list /work/mldata/pool.tsv --out /work/mldata/aug --variants 3
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SR, read_audio, write_wav  # noqa: E402


def run(cmd):
    subprocess.run(cmd, check=True, capture_output=True)


def set_level(x, db):
    rms = np.sqrt(np.mean(x ** 2)) + 1e-12
    return x * (10 ** (db / 20) / rms)


def coloured_noise(kind, length, nrng):
    n = nrng.standard_normal(length)
    if kind in ("pink", "brown"):
        spectrum = np.fft.rfft(n)
        f = np.maximum(np.arange(len(spectrum)), 1)
        spectrum /= np.sqrt(f) if kind == "pink" else f
        n = np.fft.irfft(spectrum, length)
    return n


def add_noise(x, rng, nrng):
    kind = rng.choice(["white", "pink", "brown", "hum"])
    n = coloured_noise(kind, len(x), nrng)
    if kind == "hum":
        t = np.arange(len(x)) / SR
        base = rng.choice([50.0, 60.0])
        n = sum(np.sin(2 * np.pi * base * k * t + rng.random() * 6.28) / k for k in range(1, 6)) + 0.1 * n
    snr = rng.uniform(5, 40)
    px = np.mean(x ** 2) + 1e-12
    pn = np.mean(n ** 2) + 1e-12
    return x + n * np.sqrt(px / pn / 10 ** (snr / 10)), f"{kind}{snr:.0f}dB"


def codec(x, rng, tmp):
    """Returns (signal at 16 kHz, description)."""
    src = os.path.join(tmp, "in.wav")
    write_wav(src, x)
    choice = rng.choices(["tel", "mp3", "vorbis", "opus", "aac", "none"], [30, 15, 12, 20, 5, 18])[0]
    if choice == "none":
        return x, "none"
    if choice == "tel":
        band = os.path.join(tmp, "band.wav")
        lo, hi = rng.choice([300, 200, 100]), rng.choice([3400, 3600, 3800])
        run(["sox", src, "-r", "8000", band, "sinc", f"{lo}-{hi}"])
        sub = rng.choice(["pcm", "mulaw", "alaw", "gsm", "g726"])
        if sub == "pcm":
            return read_audio(band), f"tel{lo}-{hi}"
        enc = os.path.join(tmp, "enc.wav")
        opts = {"mulaw": ["-c:a", "pcm_mulaw"], "alaw": ["-c:a", "pcm_alaw"], "gsm": ["-c:a", "libgsm_ms"],
                "g726": ["-c:a", "g726", "-b:a", rng.choice(["16k", "24k", "32k"])]}[sub]
        run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", band, "-ar", "8000", "-ac", "1"] + opts + [enc])
        return read_audio(enc), f"tel{lo}-{hi}+{sub}"
    if choice == "mp3":
        br = rng.choice(["16k", "24k", "32k", "48k", "64k"])
        # Most MP3 files people receive were encoded at 22.05 to 48 kHz, which places the encoder's band
        # limits and empty bands elsewhere than an encode at 16 kHz does.
        rate = rng.choice(["16000", "22050", "24000", "44100"])
        enc = os.path.join(tmp, "enc.mp3")
        run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-ar", rate, "-c:a", "libmp3lame", "-b:a", br, enc])
        return read_audio(enc), f"mp3_{br}@{rate}"
    if choice == "vorbis":
        q = rng.choice(["-1", "0", "1", "2"])
        enc = os.path.join(tmp, "enc.ogg")
        run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-c:a", "libvorbis", "-q:a", q, enc])
        return read_audio(enc), f"vorbis_q{q}"
    if choice == "opus":
        br = rng.choice(["6k", "8k", "12k", "16k", "24k", "32k"])
        enc = os.path.join(tmp, "enc.opus")
        run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-c:a", "libopus", "-b:a", br, enc])
        return read_audio(enc), f"opus_{br}"
    br = rng.choice(["24k", "32k", "48k"])
    enc = os.path.join(tmp, "enc.m4a")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-c:a", "aac", "-b:a", br, enc])
    return read_audio(enc), f"aac_{br}"


def reverb(x, rng, tmp):
    src, dst = os.path.join(tmp, "r_in.wav"), os.path.join(tmp, "r_out.wav")
    peak = np.abs(x).max() + 1e-9
    write_wav(src, x / peak * 0.5)
    rev, room = rng.randint(10, 50), rng.randint(5, 40)
    run(["sox", src, dst, "reverb", str(rev), "50", str(room)])
    return read_audio(dst).astype(np.float64) / 0.5 * peak, f"reverb{rev}/{room}"


def gate_pauses(x, rng):
    """Pauses to exact zeros and the ends trimmed and padded with zeros, as an edited prompt has them."""
    hop = SR // 50
    frames = len(x) // hop
    if frames < 3:
        return x, "gate_short"
    rms = np.sqrt(np.mean(x[:frames * hop].reshape(frames, hop) ** 2, axis=1)) + 1e-12
    depth = rng.uniform(30, 45)
    speech = 20 * np.log10(rms / rms.max()) > -depth
    speech = np.convolve(speech, np.ones(7), "same") > 0  # hold: 60 ms either side of speech
    mask = np.repeat(speech.astype(np.float64), hop)
    mask = np.concatenate([mask, np.full(len(x) - len(mask), mask[-1])])
    fade = SR // 200
    mask = np.minimum(mask, np.convolve(mask, np.ones(fade) / fade, "same"))  # 5-ms fades, zeros stay zeros
    on = np.flatnonzero(mask > 0)
    y = (x * mask)[on[0]:on[-1] + 1]
    pads = [np.zeros(int(rng.uniform(0.05, 0.5) * SR)) for _ in range(2)]
    return np.concatenate([pads[0], y, pads[1]]), f"gate{depth:.0f}dB"


def noise_floor(x, rng, nrng):
    kind = rng.choice(["white", "pink", "brown"])
    db = min(rng.uniform(-70, -45), 10 * np.log10(np.mean(x ** 2) + 1e-12) - 20)  # 20 dB under the speech at least
    n = coloured_noise(kind, len(x), nrng)
    return x + set_level(n, db), f"floor_{kind}{db:.0f}dBFS"


def augment(x, rng, nrng, clean, tmp, floor=None):
    parts = []
    if not clean:
        if rng.random() < 0.2:
            x, d = reverb(x, rng, tmp)
            parts.append(d)
        if rng.random() < 0.35:
            x, d = add_noise(x, rng, nrng)
            parts.append(d)
    level = rng.uniform(-46, -12)  # about -26 dBFS +- 20 dB
    x = np.clip(set_level(x, level), -1.0, 1.0)
    parts.append(f"{level:.0f}dBFS")
    if floor == "real":
        x, d = gate_pauses(x, rng)
        parts.append(d)
    elif floor == "fake":
        x, d = noise_floor(x, rng, nrng)
        parts.append(d)
    if not clean:
        x, d = codec(x, rng, tmp)
        parts.append(d)
    return np.asarray(x, dtype=np.float64), "+".join(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--variants", type=int, default=3)
    ap.add_argument("--short", type=float, default=0.25, help="share of utterances first cut to 1-3 s")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--part", default="0/1", help="K/N: this process makes every N-th file from K")
    ap.add_argument("--floor", action="store_true",
                    help="silence-floor variants: real pauses gated to zeros, a noise floor under synthetic speech")
    args = ap.parse_args()
    k, n = map(int, args.part.split("/"))
    lines = [l.rstrip("\n").split("\t") for l in open(args.list)]
    head, rows = lines[0], lines[1:]
    ix = {h: i for i, h in enumerate(head)}
    os.makedirs(args.out, exist_ok=True)
    out_rows = []
    for i, r in enumerate(rows):
        if i % n != k:
            continue
        x = None
        for v in range(args.variants):
            name = f"{i:05d}_{v}.wav"
            dst = os.path.join(args.out, name)
            rng = random.Random(f"{args.seed}-{r[ix['path']]}-{v}" + ("-floor" if args.floor else ""))
            nrng = np.random.default_rng(rng.randrange(1 << 30))
            if x is None:
                x = read_audio(r[ix["path"]]).astype(np.float64)
                crop_rng = random.Random(f"{args.seed}-{r[ix['path']]}-crop")
                if crop_rng.random() < args.short:
                    ln = int(crop_rng.uniform(1.0, 3.0) * SR)
                    if len(x) > ln:
                        s = crop_rng.randrange(len(x) - ln)
                        x = x[s:s + ln]
            desc_file = dst + ".desc"
            if not (os.path.exists(dst) and os.path.exists(desc_file)):
                with tempfile.TemporaryDirectory() as tmp:
                    try:
                        if args.floor:
                            y, desc = augment(x, rng, nrng, rng.random() < 0.5, tmp, r[ix["label"]])
                        else:
                            y, desc = augment(x, rng, nrng, v == 0, tmp)
                    except subprocess.CalledProcessError as e:
                        print(f"skip {name}: {e.stderr.decode(errors='replace')[:200]}", file=sys.stderr)
                        continue
                write_wav(dst, y)
                with open(desc_file, "w") as f:
                    f.write(desc)
            desc = open(desc_file).read()
            out_rows.append([name, r[ix["label"]], r[ix["family"]], r[ix["group"]], r[ix["path"]], str(v), desc])
    tsv = os.path.join(args.out, f"augmented.{k}of{n}.tsv")
    with open(tsv, "w") as f:
        f.write("path\tlabel\tfamily\tgroup\tsource\tvariant\tchannel\n")
        for r in out_rows:
            f.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
