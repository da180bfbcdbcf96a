#!/usr/bin/python3
"""Copy-synthesis: real training utterances re-made by a vocoder, as synthetic speech whose words and
speaker equal the real one's, so that only the vocoder's traces tell them apart (Wang and Yamagishi,
ICASSP 2023). Classic vocoders:

- griffinlim: linear STFT magnitude, phase rebuilt by Griffin-Lim (torch);
- melgl: 80-band mel magnitude (the acoustic features neural TTS predicts), inverted to a linear
  magnitude by least squares, then Griffin-Lim;
- mlsa: SPTK mel-cepstral analysis (mcep) and pitch (RAPT/SWIPE), resynthesised by a pulse/noise
  excitation through the MLSA filter (the classic statistical-parametric vocoder);
- fargan: libopus 1.5's FARGAN neural vocoder (trained by its authors on large speech corpora) on the
  utterance's own features, with `fargan_demo` as train/setup.sh builds it; fargan_smooth: the same on
  cepstral tracks smoothed over time, as an acoustic model predicts them;
- opus_plc: the utterance through Opus with a fifth to a third of its packets lost, concealed by
  libopus 1.5's network (`opus_plc.py`);

and the neural vocoders trained here (`train_vocoder.py`), each named by its checkpoint:
`--neural vocos=DIR/g_008000.pt` adds the method `vocos_8k`. Their input is the utterance's own 80-band
log-mel spectrogram, at times smoothed or quantised as a text-to-speech model's prediction would be.

    /usr/bin/python3 train/make_copysyn.py --list /work/mldata/real.tsv --out /work/mldata/copysyn --seed 1
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SR, read_audio, write_wav  # noqa: E402

METHODS = ["griffinlim", "melgl", "mlsa"]
NEURAL = {}  # method name -> generator, filled from --neural
SPTK_BIN = "/usr/libexec/sptk/bin"  # Debian keeps SPTK's commands off PATH
# Built by train/setup.sh from Debian 13's opus source package (libopus 1.5, BSD-3-Clause).
FARGAN_DEMO = os.environ.get("KESTRIVO_FARGAN_DEMO", "/opt/kestrivo-train/opus/bin/fargan_demo")


def griffin_lim(mag, n_fft, hop, iters, rng):
    window = torch.hann_window(n_fft, dtype=torch.float64)
    g = torch.Generator().manual_seed(rng.randrange(1 << 30))
    phase = torch.rand(mag.shape, generator=g, dtype=torch.float64) * 2 * np.pi
    spectrum = mag * torch.exp(1j * phase)
    for _ in range(iters):
        x = torch.istft(spectrum, n_fft, hop, window=window)
        est = torch.stft(x, n_fft, hop, window=window, return_complex=True)
        spectrum = mag * torch.exp(1j * torch.angle(est))
    return torch.istft(spectrum, n_fft, hop, window=window).numpy()


def mel_filterbank(n_mels, n_fft, fmin=0.0, fmax=SR / 2):
    to_mel = lambda f: 2595.0 * np.log10(1.0 + f / 700.0)
    to_hz = lambda m: 700.0 * (10 ** (m / 2595.0) - 1.0)
    edges = to_hz(np.linspace(to_mel(fmin), to_mel(fmax), n_mels + 2))
    freqs = np.linspace(0, SR / 2, n_fft // 2 + 1)
    fb = np.zeros((n_mels, len(freqs)))
    for i in range(n_mels):
        lo, c, hi = edges[i], edges[i + 1], edges[i + 2]
        fb[i] = np.maximum(0, np.minimum((freqs - lo) / (c - lo), (hi - freqs) / (hi - c)))
    return fb


def stft_mag(x, n_fft, hop):
    t = torch.tensor(x, dtype=torch.float64)
    return torch.stft(t, n_fft, hop, window=torch.hann_window(n_fft, dtype=torch.float64),
                      return_complex=True).abs()


def vocode_griffinlim(x, rng):
    n_fft = rng.choice([256, 512, 1024])
    hop = n_fft // rng.choice([4, 4, 8])
    return griffin_lim(stft_mag(x, n_fft, hop), n_fft, hop, rng.randint(8, 64), rng)


def vocode_melgl(x, rng):
    n_fft = rng.choice([512, 1024])
    hop = rng.choice([160, 200, 256]) if n_fft == 1024 else rng.choice([128, 160])
    n_mels = rng.choice([64, 80, 80, 100])
    mag = stft_mag(x, n_fft, hop).numpy()
    fb = mel_filterbank(n_mels, n_fft, fmax=rng.choice([7600.0, 8000.0]))
    mel = fb @ mag
    # Compress and quantise as a TTS acoustic model's output would be (log mel, limited precision).
    logmel = np.round(np.log(np.maximum(mel, 1e-5)) * 20) / 20
    lin = np.maximum(np.linalg.pinv(fb) @ np.exp(logmel), 0.0)
    return griffin_lim(torch.tensor(lin), n_fft, hop, rng.randint(16, 64), rng)


def sptk(cmd, data_in, tmp):
    env = dict(os.environ, PATH=SPTK_BIN + os.pathsep + os.environ.get("PATH", ""))
    r = subprocess.run(cmd, input=data_in, capture_output=True, cwd=tmp, shell=True, env=env)
    if r.returncode != 0:
        raise RuntimeError(f"{cmd}: {r.stderr.decode(errors='replace')[:200]}")
    return r.stdout


def vocode_mlsa(x, rng):
    order = rng.choice([20, 24, 30, 34])
    alpha = 0.42
    frame_len, period = 400, rng.choice([80, 80, 160])
    # A faint dither keeps silent frames from giving the MLSA filter an unstable dynamic range.
    s = (x * 32768.0 + np.random.default_rng(rng.randrange(1 << 30)).standard_normal(len(x)) * 2.0).astype(np.float32)
    with tempfile.TemporaryDirectory() as tmp:
        raw = s.tobytes()
        algo = rng.choice([0, 1])  # RAPT or SWIPE'
        f0 = sptk(f"pitch -a {algo} -s 16 -p {period} -L 60 -H 400 -o 0", raw, tmp)
        with open(os.path.join(tmp, "pitch"), "wb") as f:
            f.write(f0)
        mc = sptk(f"frame -l {frame_len} -p {period} | window -l {frame_len} -L 512 | "
                  f"mcep -l 512 -m {order} -a {alpha} -e 1.0", raw, tmp)
        with open(os.path.join(tmp, "mcep"), "wb") as f:
            f.write(mc)
        out = sptk(f"excite -p {period} pitch | mlsadf -P 5 -m {order} -a {alpha} -p {period} mcep", b"", tmp)
    y = np.frombuffer(out, dtype=np.float32).astype(np.float64) / 32768.0
    return y


FARGAN_FRAME = 36  # floats per 10 ms frame: 18 cepstral bands, pitch, voicing, then 16 LPC


def fargan(args, tmp):
    r = subprocess.run([FARGAN_DEMO] + args, capture_output=True, cwd=tmp)
    if r.returncode != 0:
        raise RuntimeError(f"fargan_demo {args[0]}: {r.stderr.decode(errors='replace')[:200]}")


def pcm16(x):
    """A float signal brought to a peak of 0.5, as 16-bit samples."""
    return np.clip(np.round(x / (np.abs(x).max() + 1e-9) * 0.5 * 32767), -32768, 32767).astype("<i2")


def vocode_fargan(x, rng, smooth=False):
    """libopus 1.5's FARGAN, a neural vocoder trained on large speech corpora, driven by the utterance's
    own features (cepstrum, pitch and voicing every 10 ms, as its analysis gives them): the copy-synthesis
    a trained neural vocoder makes, which the vocoders trained here cannot. With `smooth`, the cepstral
    tracks are first smoothed over time, as a text-to-speech model's over-smoothed prediction would be."""
    with tempfile.TemporaryDirectory() as tmp:
        pcm16(x).tofile(os.path.join(tmp, "in.pcm"))
        fargan(["-features", "in.pcm", "features.f32"], tmp)
        if smooth:
            f = np.fromfile(os.path.join(tmp, "features.f32"), dtype="<f4").reshape(-1, FARGAN_FRAME)
            taps = rng.choice([3, 5, 7])
            k = np.hanning(taps + 2)[1:-1]
            k /= k.sum()
            for band in range(18):
                f[:, band] = np.convolve(np.pad(f[:, band], taps // 2, mode="edge"), k, mode="valid")
            f.astype("<f4").tofile(os.path.join(tmp, "features.f32"))
        fargan(["-fargan-synthesis", "features.f32", "out.pcm"], tmp)
        return np.fromfile(os.path.join(tmp, "out.pcm"), dtype="<i2").astype(np.float64) / 32768.0


def vocode_opus_plc(x, rng):
    from opus_plc import conceal
    return conceal(pcm16(x), rng).astype(np.float64) / 32768.0


def vocode_neural(method):
    from vocoder import LogMel, f0_track
    logmel = LogMel()

    def run(x, rng):
        g = NEURAL[method]
        x = x / (np.abs(x).max() + 1e-9) * 0.95
        f0 = torch.tensor(f0_track(x))[None] if g.uses_f0 else None
        with torch.no_grad():
            m = logmel(torch.tensor(x, dtype=torch.float32)[None])
            how = rng.choice(["as is", "as is", "smooth", "quantise"])
            if how == "smooth":  # an acoustic model's over-smoothed prediction
                k = torch.tensor([0.25, 0.5, 0.25]).view(1, 1, 3)
                m = torch.nn.functional.conv1d(m.transpose(0, 1), k, padding=1).transpose(0, 1)
            elif how == "quantise":
                m = torch.round(m * 8) / 8
            return g(m, f0)[0].double().numpy()
    return run


VOCODERS = {"griffinlim": vocode_griffinlim, "melgl": vocode_melgl, "mlsa": vocode_mlsa, "fargan": vocode_fargan,
            "fargan_smooth": lambda x, rng: vocode_fargan(x, rng, smooth=True), "opus_plc": vocode_opus_plc}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True, help="TSV with a 'path' column of real utterances")
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--methods", default=",".join(METHODS))
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--neural", default="", help="ARCH=CHECKPOINT[,...]: neural vocoders to add as methods")
    args = ap.parse_args()
    torch.set_num_threads(1)
    methods = args.methods.split(",") if args.methods else []
    if args.neural:
        from vocoder import generator_from
        for item in args.neural.split(","):
            arch, path = item.split("=", 1)
            g, ck = generator_from(path)
            name = f"{arch}_{ck['step'] // 1000}k"
            NEURAL[name] = g
            VOCODERS[name] = vocode_neural(name)
            methods.append(name)
    lines = [l.rstrip("\n").split("\t") for l in open(args.list)]
    head, rows = lines[0], lines[1:]
    col = head.index("path")
    if args.limit:
        rows = rows[:args.limit]
    out_rows = []
    for method in methods:
        os.makedirs(os.path.join(args.out, method), exist_ok=True)
        for r in rows:
            src = r[col]
            base = os.path.splitext(os.path.basename(src))[0]
            name = f"{method}/{base}.wav"
            dst = os.path.join(args.out, name)
            if not os.path.exists(dst):
                rng = random.Random(f"{args.seed}-{method}-{base}")
                x = read_audio(src).astype(np.float64)
                try:
                    y = VOCODERS[method](x, rng)
                except RuntimeError as e:
                    print(f"skip {name}: {e}", file=sys.stderr)
                    continue
                peak = np.abs(y).max()
                crest = peak / (np.sqrt(np.mean(y ** 2)) + 1e-12)
                if not np.isfinite(peak) or peak < 1e-4 or crest > 40:
                    print(f"skip {name}: silent, unstable or not finite", file=sys.stderr)
                    continue
                write_wav(dst, y / peak * 0.5)
            out_rows.append((name, method, src))
        print(f"{method}: done", file=sys.stderr)
    with open(os.path.join(args.out, f"copysyn_{'_'.join(methods)}.tsv"), "w") as f:
        f.write("path\tmethod\tsource\n")
        for r in out_rows:
            f.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
