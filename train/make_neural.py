#!/usr/bin/env python3
"""Neural synthetic training speech from pretrained generators loaded by name from the model hub:

- kokoro: Kokoro-82M (ONNX, onnx-community/Kokoro-82M-v1.0-ONNX) with the voice style files that the npm
  package kokoro-js carries, reading the project's texts (English voices English texts, Spanish, French,
  Italian, Portuguese and Hindi voices texts of their language); speeds 0.8-1.2; with --mix, voices of
  their own blended from two styles of one language (group kokoro:<voice>+<voice>).
- piper: the piper voices (VITS, ONNX) of rhasspy/piper-voices whose training data may train a model
  that ships (PIPER_VOICES below), with varied length, noise and duration-noise scales.
- mimi: copy-synthesis of the real training speech (../shared/train/, every folder) through the neural
  codec kyutai/mimi at a few codebook counts, so that content and speaker match the real class.

Each engine runs in its own process (one --engine per run; run them side by side). Item i of an engine
is drawn from a generator seeded by (seed, engine, i), so the same command gives the same files, a
larger --count extends a run, and an interrupted run resumes where it stopped. Output, at the
generator's own rate (Mimi's copies at the source's rate when that is lower than 24 kHz, so both
classes keep the same band), 16-bit mono WAV:

    OUT/<engine>/<voice or source>/<name>.wav
    OUT/<engine>/pool.tsv   path (absolute), label=fake, family=<engine>, group, and voice, lang,
                            settings, text, seconds, rate; grows clip by clip (make_augment.py --list)
    OUT/<engine>/tts.tsv    kokoro and piper: make_tts.py's list (make_pool.py --tts OUT/<engine>)
    OUT/mimi/real.tsv       the real files copied, with the same groups (label=real)
    OUT/all.tsv, OUT/STATUS.md   every engine's rows together (growing at the end too), and counts,
                            hours and licences

    PY=~/.cache/kestrivo/train-venv/bin/python      # the packages of train/requirements.txt
    nice -n 5 $PY train/make_neural.py --engine kokoro --count 2400 --threads 2 --part 0/2   # and 1/2
    nice -n 5 $PY train/make_neural.py --engine piper --count 1200 --threads 2
    nice -n 5 $PY train/make_neural.py --engine mimi --count 1632 --threads 2
"""
import argparse
import fcntl
import glob
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import unicodedata

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import DATA, ROOT, SHARED, read_audio, write_wav  # noqa: E402

KOKORO_REPO = "onnx-community/Kokoro-82M-v1.0-ONNX"
KOKORO_REVISION = "1939ad2a8e416c0acfeecc08a694d14ef25f2231"
KOKORO_JS = "kokoro-js@1.2.1"
PIPER_REPO = "rhasspy/piper-voices"
PIPER_REVISION = "787e2bde51f316fdd6727dbe37b765f37c766413"
MIMI_REPO = "kyutai/mimi"
MIMI_REVISION = "89091b3e466eb6a9d11e537bf26b144f194978f7"
CACHE = os.environ.get("KESTRIVO_NEURAL_CACHE", os.path.expanduser("~/.cache/kestrivo-neural"))

# Kokoro's voice prefix -> espeak-ng voice. Japanese and Chinese voices are left out: Kokoro reads them
# from a phoneme set that espeak-ng does not produce.
KOKORO_LANG = {"a": "en-us", "b": "en", "e": "es", "f": "fr-fr", "h": "hi", "i": "it", "p": "pt-br"}
KOKORO_TEXT_LANG = {"e": "es", "f": "fr", "h": "hi", "i": "it", "p": "pt"}
# Multi-letter espeak phonemes -> the single symbols Kokoro was trained on (for its non-English voices).
KOKORO_TIED = {"a^ɪ": "I", "a^ʊ": "W", "d^z": "ʣ", "d^ʒ": "ʤ", "e^ɪ": "A", "o^ʊ": "O", "ə^ʊ": "Q",
               "s^s": "S", "t^s": "ʦ", "t^ʃ": "ʧ", "ɔ^ɪ": "Y"}

# The voices the hub serves whose training data may train a model that ships (train/neural_sources.md).
PIPER_VOICES = {
    "en_US-ljspeech-medium": "en/en_US/ljspeech/medium",
    "en_US-ljspeech-high": "en/en_US/ljspeech/high",
    "en_US-kristin-medium": "en/en_US/kristin/medium",
    "en_US-norman-medium": "en/en_US/norman/medium",
    "en_GB-cori-high": "en/en_GB/cori/high",
}
LICENCES = {
    "kokoro": "Kokoro-82M weights Apache-2.0 (hexgrad; ONNX export onnx-community); voice styles from kokoro-js "
              "1.2.1, Apache-2.0",
    "piper": "per voice, train/neural_sources.md: LJ Speech (public domain), Kristin, Norman, Cori (LibriVox "
             "recordings, public domain)",
    "mimi": "kyutai/mimi, CC-BY-4.0 (credit: Kyutai, Mimi codec); the real speech keeps its own licence "
            "(../shared/train/README.md)",
}
LEFT_OUT = ("Kokoro's Japanese and Chinese voices (their phonemes are not espeak-ng's); the piper voices "
            "en_US-john-medium and en_US-bryce-medium (licence of their data not verified: the hub serves no "
            "MODEL_CARD); the hub serves no multi-speaker piper voice (vctk, libritts, arctic, l2arctic) and "
            "no other vocoder or codec asked for (speecht5, vocos, encodec, dac, SpeechBrain HiFi-GAN: 403).")
MIMI_CODEBOOKS = (8, 32)
PUNCT = ';:,.!?¡¿—…"«»“”(){}[]'
PUNCT_RUN = re.compile("(\\s*[" + re.escape(PUNCT) + "]+\\s*)+")
HEADER = ["path", "label", "family", "group", "voice", "lang", "settings", "text", "seconds", "rate"]


def hub_file(repo, name, revision):
    from huggingface_hub import hf_hub_download
    return hf_hub_download(repo, name, revision=revision)


def load_texts():
    """English lines, and {language: lines} from texts_other.txt and texts_more.txt."""
    en = [l.strip() for l in open(os.path.join(ROOT, "texts_en.txt"), encoding="utf-8") if l.strip()]
    other = {}
    for name in ("texts_other.txt", "texts_more.txt"):
        for line in open(os.path.join(ROOT, name), encoding="utf-8"):
            if line.strip():
                lang, text = line.rstrip("\n").split("\t", 1)
                other.setdefault(lang, []).append(text)
    return en, other


def pick_text(rng, lines, prefix=""):
    """A few words of one line, or one to three lines joined, so that lengths spread over about 2-15 s."""
    k = rng.choice([0, 1, 1, 1, 2, 2, 3])
    if k == 0:
        i = rng.randrange(len(lines))
        words = lines[i].split()
        n = min(len(words), rng.randint(4, 7))
        return f"{prefix}{i}w{n}", " ".join(words[:n]).rstrip(",;:") + "."
    idx = rng.sample(range(len(lines)), min(k, len(lines)))
    return prefix + "-".join(map(str, idx)), " ".join(lines[i] for i in idx)


def espeak_ipa(text, voice, tie=False):
    """espeak-ng's IPA for a stretch of text without punctuation (its clauses joined by spaces)."""
    cmd = ["espeak-ng", "-q", "--ipa", "-v", voice] + (["--tie=^"] if tie else []) + ["--", text]
    out = subprocess.run(cmd, capture_output=True, check=True, text=True).stdout
    return " ".join(l.strip() for l in out.splitlines() if l.strip())


def phonemise(text, voice, tie=False):
    """Text -> phonemes with its punctuation kept in place, as kokoro-js and piper both feed their models."""
    out, pos = [], 0
    for m in PUNCT_RUN.finditer(text):
        if m.start() > pos:
            out.append(espeak_ipa(text[pos:m.start()], voice, tie))
        out.append(m.group(0))
        pos = m.end()
    if pos < len(text):
        out.append(espeak_ipa(text[pos:], voice, tie))
    return unicodedata.normalize("NFD", "".join(out)).strip()


def kokoro_phonemes(text, prefix):
    """Kokoro's phonemes: for its English voices kokoro-js's rules over espeak-ng's IPA, for the others
    espeak-ng's IPA with its multi-letter phonemes merged into Kokoro's single symbols."""
    text = text.replace("‘", "'").replace("’", "'").replace("(", "«").replace(")", "»")
    if prefix in "ab":
        ps = phonemise(text, KOKORO_LANG[prefix])
        ps = ps.replace("ʲ", "j").replace("r", "ɹ").replace("x", "k").replace("ɬ", "l")
        ps = re.sub(r"(?<=[a-zɹː])(?=hˈʌndɹɪd)", " ", ps)
        ps = re.sub(" z(?=[" + re.escape(PUNCT) + " ]|$)", "z", ps)
        if prefix == "a":
            ps = re.sub(r"(?<=nˈaɪn)ti(?!ː)", "di", ps)
        return ps.strip()
    ps = phonemise(text, KOKORO_LANG[prefix], tie=True)
    for old, new in sorted(KOKORO_TIED.items()):
        ps = ps.replace(old, new)
    return ps.replace("^", "").strip()


class Output:
    """An engine's folder and its lists, appended to clip by clip so that a reader always sees whole rows."""

    def __init__(self, root, engine, with_tts):
        self.root, self.engine = root, engine
        self.dir = os.path.join(root, engine)
        os.makedirs(self.dir, exist_ok=True)
        self.pool = os.path.join(self.dir, "pool.tsv")
        self.tts = os.path.join(self.dir, "tts.tsv") if with_tts else None
        self.done = set()
        if os.path.exists(self.pool):
            for line in open(self.pool, encoding="utf-8").read().splitlines()[1:]:
                self.done.add(os.path.relpath(line.split("\t")[0], self.dir))
        else:
            with open(self.pool, "w", encoding="utf-8") as f:
                f.write("\t".join(HEADER) + "\n")
        if self.tts and not os.path.exists(self.tts):
            with open(self.tts, "w", encoding="utf-8") as f:
                f.write("path\tengine\tvoice\ttext\n")

    def add(self, rel, x, sr, group, voice, lang, settings, tid):
        """Writes the clip (through a temporary name, so a killed run leaves no half file) and its rows."""
        dst = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        write_wav(dst + ".part", x, sr)
        os.replace(dst + ".part", dst)
        row = [dst, "fake", self.engine, group, voice, lang, settings, tid, f"{len(x) / sr:.2f}", str(sr)]
        with open(self.pool, "a", encoding="utf-8") as f:
            f.write("\t".join(row) + "\n")
        if self.tts:
            with open(self.tts, "a", encoding="utf-8") as f:
                f.write(f"{rel}\t{self.engine}\t{voice}\t{tid}\n")
        self.done.add(rel)


def peak_normalise(x, peak=0.5):
    return x / max(float(np.abs(x).max()), 1e-6) * peak


def ort_session(path, threads):
    import onnxruntime as ort
    so = ort.SessionOptions()
    so.intra_op_num_threads = threads
    so.inter_op_num_threads = 1
    return ort.InferenceSession(path, so, providers=["CPUExecutionProvider"])


def kokoro_voice_dir():
    """The voice style files of kokoro-js (npm pack into the cache, never its install scripts)."""
    pkg = os.path.join(CACHE, KOKORO_JS.replace("@", "-"))
    voices = os.path.join(pkg, "package", "voices")
    if not os.path.isdir(voices):
        os.makedirs(pkg, exist_ok=True)
        subprocess.run(["npm", "pack", "--ignore-scripts", "--silent", KOKORO_JS], cwd=pkg, check=True,
                       capture_output=True)
        tgz = glob.glob(os.path.join(pkg, "kokoro-js-*.tgz"))[0]
        subprocess.run(["tar", "xzf", tgz, "-C", pkg], check=True)
    return voices


def run_kokoro(args, out, log):
    en, other = load_texts()
    vocab = json.load(open(hub_file(KOKORO_REPO, "tokenizer.json", KOKORO_REVISION)))["model"]["vocab"]
    sess = ort_session(hub_file(KOKORO_REPO, "onnx/model.onnx", KOKORO_REVISION), args.threads)
    vdir = kokoro_voice_dir()
    names = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(vdir, "*.bin")))
    voices = [v for v in names if v[0] in KOKORO_LANG and (v[0] in "ab" or KOKORO_TEXT_LANG[v[0]] in other)]
    log(f"kokoro: {len(voices)} of {len(names)} voices (left out, no espeak-ng phonemes for Kokoro: "
        f"{', '.join(v for v in names if v not in voices) or 'none'})")
    voices = select(voices, args.voices)
    order = voices[:]
    random.Random(f"{args.seed}-kokoro-order").shuffle(order)
    styles = {}
    for i in mine(args):
        voice = order[i % len(order)]
        rng = random.Random(f"{args.seed}-kokoro-{'mix-' if args.mix else ''}{i}")
        if args.mix:
            # A voice of its own: two styles of one language weighted together, as Kokoro's users blend them.
            partner = rng.choice([v for v in voices if v[0] == voice[0] and v != voice] or [voice])
            weight = round(rng.uniform(0.3, 0.7), 2)
        speed = round(rng.uniform(0.8, 1.2), 2)
        prefix = voice[0]
        if prefix in "ab":
            tid, text = pick_text(rng, en)
            lang = "en"
        else:
            lang = KOKORO_TEXT_LANG[prefix]
            tid, text = pick_text(rng, other[lang], lang)
        rel = f"{voice}/{i:05d}_{voice}_s{speed:.2f}_t{tid}.wav"
        if args.mix:
            rel = f"mix/{i:05d}_{voice}+{partner}_w{weight:.2f}_s{speed:.2f}_t{tid}.wav"
        if rel in out.done:
            continue
        ps = kokoro_phonemes(text, prefix)
        ids = [vocab[c] for c in ps if c in vocab][:510]
        if len(ids) < 3:
            log(f"kokoro: no phonemes for {voice} {tid}: {text!r}")
            continue
        for v in (voice, partner) if args.mix else (voice,):
            if v not in styles:
                styles[v] = np.fromfile(os.path.join(vdir, v + ".bin"), dtype="<f4").reshape(-1, 256)
        row = min(len(ids), len(styles[voice]) - 1)
        style = styles[voice][row][None, :]
        settings = f"speed={speed:.2f}"
        if args.mix:
            style = (weight * styles[voice][row] + (1 - weight) * styles[partner][row])[None, :].astype(np.float32)
            voice, settings = f"{voice}+{partner}", f"{settings},weight={weight:.2f}"
        wav = sess.run(None, {"input_ids": np.array([[0] + ids + [0]], dtype=np.int64), "style": style,
                              "speed": np.array([speed], dtype=np.float32)})[0][0]
        out.add(rel, peak_normalise(wav), 24000, f"kokoro:{voice}", voice, lang, settings, tid)
        yield


def piper_ids(ps, idmap):
    """Piper's input: ^, then each phoneme (a code point) followed by the pad _, then $."""
    ids = list(idmap["^"]) + list(idmap["_"])
    for c in ps:
        if c in idmap:
            ids += list(idmap[c]) + list(idmap["_"])
    return ids + list(idmap["$"])


def run_piper(args, out, log):
    en, _ = load_texts()
    voices = select(sorted(PIPER_VOICES), args.voices)
    models, configs = {}, {}
    order = voices[:]
    random.Random(f"{args.seed}-piper-order").shuffle(order)
    for i in mine(args):
        voice = order[i % len(order)]
        rng = random.Random(f"{args.seed}-piper-{i}")
        if voice not in models:
            base = f"{PIPER_VOICES[voice]}/{voice}.onnx"
            configs[voice] = json.load(open(hub_file(PIPER_REPO, base + ".json", PIPER_REVISION)))
            models[voice] = ort_session(hub_file(PIPER_REPO, base, PIPER_REVISION), args.threads)
        cfg = configs[voice]
        speakers = cfg.get("num_speakers", 1)
        sid = rng.randrange(speakers) if speakers > 1 else None
        ls, ns, nw = round(rng.uniform(0.8, 1.25), 2), round(rng.uniform(0.4, 0.9), 2), round(rng.uniform(0.5, 1.0), 2)
        tid, text = pick_text(rng, en)
        who = voice if sid is None else f"{voice}:{sid}"
        rel = f"{voice}/{i:05d}_{voice}{'' if sid is None else f'_spk{sid}'}_l{ls:.2f}_n{ns:.2f}_w{nw:.2f}_t{tid}.wav"
        if rel in out.done:
            continue
        # One sentence at a time, joined, as piper itself reads a text.
        parts = []
        for sentence in re.findall(r"[^.!?]+[.!?]*", text):
            if not sentence.strip():
                continue
            ids = piper_ids(phonemise(sentence.strip(), cfg["espeak"]["voice"]), cfg["phoneme_id_map"])
            feed = {"input": np.array([ids], dtype=np.int64), "input_lengths": np.array([len(ids)], dtype=np.int64),
                    "scales": np.array([ns, ls, nw], dtype=np.float32)}
            if sid is not None:
                feed["sid"] = np.array([sid], dtype=np.int64)
            parts.append(models[voice].run(None, feed)[0].reshape(-1))
        wav = np.concatenate(parts)
        out.add(rel, peak_normalise(wav), cfg["audio"]["sample_rate"], f"piper:{who}", who, "en",
                f"length_scale={ls:.2f},noise_scale={ns:.2f},noise_w={nw:.2f}", tid)
        yield


def real_sources(train_dir):
    """Every real training file under ../shared/train: (path, folder, group), the group being
    folder:speaker (LibriSpeech's from its file name), else folder:file name."""
    rows = []
    for folder in sorted(os.listdir(train_dir)):
        tsv = os.path.join(train_dir, folder, "files.tsv")
        if not os.path.isfile(tsv):
            continue
        lines = [l.split("\t") for l in open(tsv, encoding="utf-8").read().splitlines()]
        ix = {h: k for k, h in enumerate(lines[0])}
        for r in lines[1:]:
            rel = r[ix["path"] if "path" in ix else ix["file"]]
            if folder == "librispeech":
                group = f"{folder}:{os.path.basename(rel).split('-')[0]}"
            elif "speaker" in ix and r[ix["speaker"]]:
                group = f"{folder}:{r[ix['speaker']]}"
            else:
                group = f"{folder}:{os.path.basename(rel)}"
            rows.append((os.path.join(train_dir, folder, rel), folder, group))
    return rows


def run_mimi(args, out, log):
    import soundfile as sf
    import torch
    from transformers import MimiModel
    torch.set_num_threads(args.threads)
    model = MimiModel.from_pretrained(MIMI_REPO, revision=MIMI_REVISION).eval()
    sources = real_sources(args.train)
    if args.voices:
        sources = [s for s in sources if s[1] in args.voices.split(",")]
    if not sources:
        raise SystemExit(f"mimi: no real files under {args.train}")
    with open(os.path.join(out.dir, "real.tsv"), "w", encoding="utf-8") as f:
        f.write("path\tlabel\tfamily\tgroup\n")
        for path, folder, group in sources:
            f.write(f"{path}\treal\t{folder}\t{group}\n")
    order = sources[:]
    random.Random(f"{args.seed}-mimi-order").shuffle(order)
    books = [int(b) for b in args.codebooks.split(",")]
    for i in mine(args):
        path, folder, group = order[i % len(order)]
        # Each pass over the files uses another codebook count, starting at a seeded one per file.
        start = random.Random(f"{args.seed}-mimi-{path}").randrange(len(books))
        q = books[(start + i // len(order)) % len(books)]
        if i // len(order) >= len(books):
            break
        stem = os.path.splitext(os.path.basename(path))[0]
        rel = f"{folder}/{stem}_q{q}.wav"
        if rel in out.done:
            continue
        x = read_audio(path, 24000)
        with torch.inference_mode():
            codes = model.encode(torch.from_numpy(x)[None, None], num_quantizers=q).audio_codes
            y = model.decode(codes).audio_values[0, 0, :len(x)].numpy().astype(np.float64)
        sr = min(sf.info(path).samplerate, 24000)
        if sr != 24000:
            with tempfile.TemporaryDirectory() as tmp:
                write_wav(os.path.join(tmp, "y.wav"), y, 24000)
                y = read_audio(os.path.join(tmp, "y.wav"), sr)
        out.add(rel, y, sr, group, f"q{q}", "", f"codebooks={q}", os.path.relpath(path, args.train))
        yield


def mine(args):
    """This process's items: all of them, or every n-th one for --part k/n (processes side by side)."""
    k, n = map(int, args.part.split("/"))
    return range(k, args.count, n)


def select(voices, wanted):
    if not wanted:
        return voices
    keep = [v for v in voices if v in wanted.split(",")]
    missing = sorted(set(wanted.split(",")) - set(keep))
    if missing:
        raise SystemExit(f"unknown voices: {', '.join(missing)} (known: {', '.join(voices)})")
    return keep


def write_status(root):
    """STATUS.md and all.tsv from every engine's list, under a lock (the engines run side by side)."""
    with open(os.path.join(root, ".status.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        lines = [f"# Neural synthetic training speech: status at {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}",
                 "", "Made by `train/make_neural.py` (see its docstring and train/README.md). Each engine's list "
                 "grows clip by clip; rows are whole clips.", "",
                 "| engine | clips | hours | voices/groups | list | licence |", "|---|---|---|---|---|---|"]
        detail, rows_all = [], []
        for engine in ("kokoro", "piper", "mimi"):
            pool = os.path.join(root, engine, "pool.tsv")
            if not os.path.exists(pool):
                continue
            rows = [l.split("\t") for l in open(pool, encoding="utf-8").read().splitlines()[1:] if l]
            rows_all += rows
            secs = sum(float(r[8]) for r in rows)
            per = {}
            for r in rows:
                key = r[4] if engine != "mimi" else f"{r[3].split(':')[0]} {r[4]}"
                per[key] = per.get(key, 0) + 1
            groups = len({r[3] for r in rows})
            lines.append(f"| {engine} | {len(rows)} | {secs / 3600:.2f} | {groups} | `{pool}` | {LICENCES[engine]} |")
            detail.append(f"- {engine}: " + ", ".join(f"{k} {n}" for k, n in sorted(per.items())))
        lines += ["", "Combined list (same columns, make_augment.py --list): `" + os.path.join(root, "all.tsv") + "`.",
                  "Mimi's real counterparts with the same groups: `" + os.path.join(root, "mimi", "real.tsv") + "`.",
                  "", "Columns: path (absolute), label, family (= engine), group (kokoro:<voice>, piper:<voice>; mimi: "
                  "the real file's speaker group), voice, lang, settings, text (text id; mimi: the real file), seconds, "
                  "rate. Kokoro and piper clips are peak-normalised to 0.5, as make_tts.py does; Mimi's copies keep "
                  "their source's level, and its rate when below 24 kHz.",
                  "", "Every list only grows at its end (all.tsv too), so make_augment.py, which names its files by row "
                  "number, resumes on a grown list; never augment a re-sorted copy into the same folder.",
                  "", "Augmentation as for the other lists: `nice -n 19 /usr/bin/python3 train/make_augment.py --list "
                  + os.path.join(root, "all.tsv") + " --out $D/aug/neural --variants 2 --seed 1`.",
                  "", "Left out: " + LEFT_OUT,
                  "", "Clips per voice (mimi: per real source and codebook count):", ""] + detail
        # all.tsv only grows at its end, as each engine's list does: make_augment.py names its files by row
        # number, so a rerun on the grown list resumes instead of mixing up sources.
        every = os.path.join(root, "all.tsv")
        if not os.path.exists(every):
            with open(every, "w", encoding="utf-8") as f:
                f.write("\t".join(HEADER) + "\n")
        listed = {l.split("\t")[0] for l in open(every, encoding="utf-8").read().splitlines()[1:]}
        with open(every, "a", encoding="utf-8") as f:
            for r in rows_all:
                if r[0] not in listed:
                    f.write("\t".join(r) + "\n")
        notes = os.path.join(root, "NOTES.md")  # remarks by hand on this data, kept in the status
        if os.path.exists(notes):
            lines += ["", open(notes, encoding="utf-8").read().strip()]
        with open(os.path.join(root, "STATUS.md.part"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(os.path.join(root, "STATUS.md.part"), os.path.join(root, "STATUS.md"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", required=True, choices=["kokoro", "piper", "mimi", "status"])
    ap.add_argument("--out", default=os.path.join(DATA, "neural"))
    ap.add_argument("--count", type=int, default=400, help="items of this engine (a larger count extends a run)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--voices", default="", help="comma list: only these voices (mimi: these source folders)")
    ap.add_argument("--codebooks", default=",".join(map(str, MIMI_CODEBOOKS)), help="mimi: codebook counts")
    ap.add_argument("--train", default=os.path.join(os.environ.get("KESTRIVO_TRAIN_DATA", os.path.join(SHARED, "train"))))
    ap.add_argument("--mix", action="store_true", help="kokoro: blends of two voices of one language (folder mix/)")
    ap.add_argument("--part", default="0/1", help="k/n: items k, k+n, ... (n processes append to one list)")
    ap.add_argument("--status-every", type=int, default=20,
                    help="status rewritten every N clips; a file OUT/STOP ends every run after its clip")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.engine == "status":
        write_status(args.out)
        return

    def log(msg):
        print(msg, file=sys.stderr, flush=True)

    out = Output(args.out, args.engine, with_tts=args.engine != "mimi")
    before = len(out.done)
    run = {"kokoro": run_kokoro, "piper": run_piper, "mimi": run_mimi}[args.engine]
    t0 = time.time()
    stop = os.path.join(args.out, "STOP")
    for made, _ in enumerate(run(args, out, log), 1):
        if os.path.exists(stop):
            log(f"{args.engine}: stopped by {stop}")
            break
        if made % args.status_every == 0:
            write_status(args.out)
            log(f"{args.engine}: {made} made in {time.time() - t0:.0f} s ({len(out.done)} in the list)")
    write_status(args.out)
    log(f"{args.engine}: {len(out.done) - before} made, {len(out.done)} in {out.pool}")


if __name__ == "__main__":
    main()
