#!/usr/bin/python3
"""Synthetic training speech from Debian's text-to-speech engines, reading the project's own texts
(train/texts_en.txt, train/texts_other.txt).

Every utterance is a (engine, voice, settings, text) draw from a seeded generator, so the same
seed gives the same list; output is 16 kHz mono 16-bit WAV under OUT/<engine>/, listed in
OUT/tts.tsv (path, engine, voice, text id).

    /usr/bin/python3 train/make_tts.py --out /work/mldata/tts --per-engine 90 --seed 1
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import ROOT, read_audio, write_wav  # noqa: E402

ESPEAK_EN = ["en", "en-us", "en-us-nyc", "en-gb", "en-gb-scotland", "en-gb-x-rp", "en-gb-x-gbclan",
             "en-gb-x-gbcwmd", "en-029"]
ESPEAK_VARIANTS = ["", "+m1", "+m2", "+m3", "+m4", "+m5", "+m6", "+m7", "+m8", "+f1", "+f2", "+f3", "+f4", "+f5",
                   "+klatt", "+klatt2", "+klatt3", "+klatt4", "+klatt5", "+klatt6", "+croak", "+Andy", "+Annie",
                   "+adam", "+anika", "+aunty", "+belinda", "+benjamin", "+boris", "+caleb", "+david", "+edward",
                   "+gustave", "+iven", "+john", "+linda", "+max", "+michel", "+norbert", "+paul", "+robert",
                   "+steph", "+travis", "+victor", "+whisper", "+Mike", "+Storm", "+Gene", "+grandma", "+grandpa"]
ESPEAK_OTHER = {"de": "de", "fr": "fr", "es": "es", "it": "it", "nl": "nl", "cs": "cs", "fi": "fi", "ru": "ru",
                "ca": "ca"}
MBROLA = {"en": ["mb-en1", "mb-us1", "mb-us2", "mb-us3"], "de": ["mb-de2"], "fr": ["mb-fr1"], "es": ["mb-es1"],
          "it": ["mb-it3"], "nl": ["mb-nl2"]}
FESTIVAL = {"en": ["kal_diphone", "ked_diphone", "cmu_us_slt_arctic_hts"],
            "cs": ["czech_dita", "czech_krb", "czech_machac", "czech_ph"],
            "fi": ["suo_fi_lj_diphone", "hy_fi_mv_diphone"], "ru": ["msu_ru_nsh_clunits"],
            "ca": ["upc_ca_ona_hts"], "it": ["lp_diphone", "pc_diphone"], "es": ["el_diphone"]}
FLITE = ["kal", "kal16", "awb", "rms", "slt"]
PICO = {"en": ["en-US", "en-GB"], "de": ["de-DE"], "fr": ["fr-FR"], "es": ["es-ES"], "it": ["it-IT"]}
# RHVoice's English voices built from CMU ARCTIC (LGPL-2.1+ in Debian); its other English voices carry
# non-commercial, no-derivatives terms and are not used.
RHVOICE = ["alan", "bdl", "clb", "slt"]
ENGINES = ["espeak_ng", "mbrola", "festival", "flite", "pico", "rhvoice"]


def load_texts():
    en = [l.strip() for l in open(os.path.join(ROOT, "texts_en.txt"), encoding="utf-8") if l.strip()]
    other = {}
    for line in open(os.path.join(ROOT, "texts_other.txt"), encoding="utf-8"):
        if line.strip():
            lang, text = line.rstrip("\n").split("\t", 1)
            other.setdefault(lang, []).append(text)
    return en, other


def pick_text(rng, en):
    """One to three of the English lines joined, so that lengths spread over about 1-15 s."""
    k = rng.choice([1, 1, 1, 2, 2, 3])
    idx = rng.sample(range(len(en)), k)
    return "-".join(map(str, idx)), " ".join(en[i] for i in idx)


def plan(rng, engine, en, other):
    """One utterance: (voice label, command builder arguments, text id, text)."""
    english = rng.random() < 0.8
    if engine == "espeak_ng":
        if english:
            voice = rng.choice(ESPEAK_EN) + rng.choice(ESPEAK_VARIANTS)
        else:
            lang = rng.choice(sorted(ESPEAK_OTHER))
            voice = ESPEAK_OTHER[lang] + rng.choice(ESPEAK_VARIANTS)
        settings = {"s": rng.randint(120, 210), "p": rng.randint(25, 75)}
    elif engine == "mbrola":
        lang = "en" if english else rng.choice([l for l in MBROLA if l != "en"])
        voice = rng.choice(MBROLA[lang])
        settings = {"s": rng.randint(120, 200), "p": rng.randint(30, 70)}
    elif engine == "festival":
        lang = "en" if english else rng.choice([l for l in FESTIVAL if l != "en"])
        voice = rng.choice(FESTIVAL[lang])
        settings = {}
    elif engine == "flite":
        lang = "en"
        voice = rng.choice(FLITE)
        settings = {}
    elif engine == "rhvoice":
        lang = "en"
        voice = rng.choice(RHVOICE)
        settings = {"r": rng.randint(40, 60), "p": rng.randint(40, 60)}
    else:
        lang = "en" if english else rng.choice([l for l in PICO if l != "en"])
        voice = rng.choice(PICO[lang])
        settings = {}
    if engine == "espeak_ng" and not english:
        lang = voice.split("+")[0]
    if engine in ("flite", "rhvoice") or english or (engine == "espeak_ng" and lang not in other):
        tid, text = pick_text(rng, en)
    else:
        texts = other[lang]
        i = rng.randrange(len(texts))
        tid, text = f"{lang}{i}", texts[i]
    return voice, settings, tid, text


def synthesise(engine, voice, settings, text, wav):
    with tempfile.TemporaryDirectory() as tmp:
        if engine in ("espeak_ng", "mbrola"):
            cmd = ["espeak-ng", "-v", voice, "-s", str(settings["s"]), "-p", str(settings["p"]), "-w", wav, text]
        elif engine == "festival":
            tf = os.path.join(tmp, "t.txt")
            with open(tf, "w", encoding="utf-8") as f:
                f.write(text + "\n")
            cmd = ["text2wave", "-eval", f"(voice_{voice})", tf, "-o", wav]
        elif engine == "flite":
            cmd = ["flite", "-voice", voice, "-t", text, "-o", wav]
        elif engine == "rhvoice":
            r = subprocess.run(["RHVoice-test", "-p", voice, "-r", str(settings["r"]), "-t", str(settings["p"]),
                                "-o", wav], input=text.encode(), capture_output=True, timeout=120)
            return r.returncode == 0 and os.path.exists(wav) and os.path.getsize(wav) > 2000
        else:
            cmd = ["pico2wave", "-l", voice, "-w", wav, text]
        r = subprocess.run(cmd, capture_output=True, timeout=120)
        return r.returncode == 0 and os.path.exists(wav) and os.path.getsize(wav) > 2000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--per-engine", type=int, default=90)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--engines", default=",".join(ENGINES))
    args = ap.parse_args()
    en, other = load_texts()
    rows = []
    for engine in args.engines.split(","):
        rng = random.Random(f"{args.seed}-{engine}")
        os.makedirs(os.path.join(args.out, engine), exist_ok=True)
        made = 0
        attempts = 0
        while made < args.per_engine and attempts < args.per_engine * 3:
            attempts += 1
            voice, settings, tid, text = plan(rng, engine, en, other)
            name = f"{engine}/{voice.replace('+', '_')}_{'_'.join(f'{k}{v}' for k, v in settings.items())}_t{tid}_{made:03d}.wav"
            out = os.path.join(args.out, name)
            if not os.path.exists(out):
                with tempfile.TemporaryDirectory() as tmp:
                    raw = os.path.join(tmp, "raw.wav")
                    if not synthesise(engine, voice, settings, text, raw):
                        continue
                    x = read_audio(raw)
                    if len(x) < 8000 or abs(x).max() < 1e-3:
                        continue
                    write_wav(out, x / max(abs(x).max(), 1e-6) * 0.5)
            rows.append((name, engine, voice, tid))
            made += 1
        print(f"{engine}: {made} utterances", file=sys.stderr)
    with open(os.path.join(args.out, "tts.tsv"), "w") as f:
        f.write("path\tengine\tvoice\ttext\n")
        for r in rows:
            f.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
