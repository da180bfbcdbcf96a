"""Shared helpers: reading audio as Kestrivo's detector sees it and cutting it into its windows."""
import os
import subprocess

import numpy as np

SR = 16000
WINDOW = 64600  # AASIST's fixed input: 4.0375 s at 16 kHz
ROOT = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.normpath(os.path.join(ROOT, "..", "..", "shared"))
DATA = os.environ.get("KESTRIVO_MLDATA", "/work/mldata")


def read_audio(path, sr=SR):
    """Any file ffmpeg decodes -> mono float32 at `sr`, nominal full scale +-1."""
    out = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-ac", "1", "-ar", str(sr), "-f", "f32le", "-"],
        check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype=np.float32).copy()


def write_wav(path, x, sr=SR):
    """Float signal -> 16-bit PCM WAV (clipped as a real recorder would)."""
    import wave
    pcm = np.clip(np.round(np.asarray(x, dtype=np.float64) * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(sr)
        w.writeframes(pcm.tobytes())


def read_wav16(path):
    """A 16-bit mono WAV at 16 kHz (as Kestrivo's --dump writes it) -> float32, without resampling."""
    import wave
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1, path
        data = w.readframes(w.getnframes())
    return np.frombuffer(data, dtype="<i2").astype(np.float32) / 32768.0


def frame(x, n=WINDOW):
    """Kestrivo's framing of a static model: a signal of at most n samples is tiled (repeated from
    its start) into one window; a longer one gets windows every n/2 plus one ending at the last
    sample. Returns (windows [k, n] float32, 'tiled' | 'windows')."""
    x = np.asarray(x, dtype=np.float32)
    if len(x) == 0:
        raise ValueError("empty signal")
    if len(x) <= n:
        reps = -(-n // len(x))
        return np.tile(x, reps)[:n][None, :], "tiled"
    hop = n // 2
    starts = list(range(0, len(x) - n + 1, hop))
    if starts[-1] != len(x) - n:
        starts.append(len(x) - n)
    return np.stack([x[s:s + n] for s in starts]), "windows"


def normalise(w, eps=1e-7):
    """Per-window zero mean and unit variance exactly as Kestrivo computes it: mean and population
    variance in double, the variance rounded to float plus eps in float, then (x - mean) / sqrt in float."""
    w = np.atleast_2d(np.asarray(w, dtype=np.float32))
    w64 = w.astype(np.float64)
    m = w64.mean(axis=-1, keepdims=True)
    v = ((w64 - m) ** 2).mean(axis=-1, keepdims=True)
    s = v.astype(np.float32) + np.float32(eps)
    inv = np.float32(1.0) / np.sqrt(s).astype(np.float32)
    return ((w - m.astype(np.float32)) * inv).astype(np.float32)


def write_pool(path, rows):
    """A list of (path, label, family, group) rows as the recipe's TSV; prints the rows per family."""
    with open(path, "w") as f:
        f.write("path\tlabel\tfamily\tgroup\n")
        for r in rows:
            f.write("\t".join(r) + "\n")
    counts = {}
    for r in rows:
        counts[r[2]] = counts.get(r[2], 0) + 1
    print(counts)
