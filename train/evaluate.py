#!/usr/bin/python3
"""The figures users get: Kestrivo with its default options (speech gate included) over the development
set, for one or more models side by side. EER, false alarms and misses at each model's default threshold
(its sidecar's `threshold`, else 0.5), each with a bootstrap 95% interval, overall and per family.

    evaluate.py --kestrivo K --set ../shared/eval/set --out DIR NAME=MODEL.onnx[:SIDECAR.json] ...

A file the program does not score (NO_SPEECH and the like) counts as not called AI.

`--reencode KIND` scores copies of the set's files in another coding instead (made once with ffmpeg into
`--cache`, outside the tree, under the same folders and so the same labels), to show whether a coding or a
sample rate moves the figures; `--label real` keeps one class (for the long copies, where the other
would only cost time). `--against DIR` (an earlier run's `--out`, with the same model names) adds the
change from its figures, with paired bootstrap intervals, and how many verdicts turned.
"""
import argparse
import json
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import DATA, SHARED  # noqa: E402
from metrics import bootstrap, eer, figures, rates  # noqa: E402

# KIND: (extension, ffmpeg's input options, its output options). Both codings are mono; MP3 is LAME at a
# constant 128 kb/s, every file resampled to 44.1 kHz.
REENCODE = {
    "pcm16k": (".wav", [], ["-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le"]),
    "mp3": (".mp3", [], ["-ac", "1", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k"]),
    # the file played again and again to 10 minutes, losslessly at its own rate
    "repeat600": (".flac", ["-stream_loop", "-1"], ["-t", "600", "-c:a", "flac"]),
}


def reencode(setdir, paths, kind, cache):
    """Each file of `paths` (relative to `setdir`) copied into `cache` in the coding of `kind`, unless
    there already; returns each path's name in `cache`."""
    ext, in_opts, out_opts = REENCODE[kind]
    names = {}
    for p in paths:
        names[p] = os.path.splitext(p)[0] + ext
        dst = os.path.join(cache, names[p])
        if not os.path.exists(dst):
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            part = os.path.splitext(dst)[0] + ".part" + ext
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *in_opts, "-i", os.path.join(setdir, p),
                            "-map", "0:a:0", "-map_metadata", "-1", *out_opts, part], check=True)
            os.replace(part, dst)
    return names


def run_model(kestrivo, setdir, model, sidecar, jsonl):
    if not os.path.exists(jsonl):
        cmd = [kestrivo, setdir, "-r", "--cpu", "--model", model, "--jsonl", jsonl + ".tmp"]
        if sidecar:
            cmd += ["--sidecar", sidecar]
        subprocess.run(cmd, capture_output=True)
        os.replace(jsonl + ".tmp", jsonl)
    out = {}
    for line in open(jsonl):
        j = json.loads(line)
        rel = os.path.relpath(os.path.join(os.path.dirname(setdir), j["filename"]), setdir) \
            if not os.path.isabs(j["filename"]) else os.path.relpath(j["filename"], setdir)
        out[rel] = j.get("score")
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kestrivo", required=True)
    ap.add_argument("--set", default=os.path.join(SHARED, "eval", "set"))
    ap.add_argument("--out", required=True)
    ap.add_argument("--reencode", choices=sorted(REENCODE), help="score copies in this coding")
    ap.add_argument("--cache", help="where the copies go (default: $KESTRIVO_MLDATA/dev_KIND)")
    ap.add_argument("--label", choices=["real", "fake"], help="only the files of this class")
    ap.add_argument("--against", help="an earlier run's --out: the change from its figures")
    ap.add_argument("models", nargs="+")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    setdir = os.path.abspath(args.set)
    table = [l.split("\t") for l in open(os.path.join(os.path.dirname(setdir), "set.tsv")).read().splitlines()[1:]]
    table = [r for r in table if args.label in (None, r[1])]
    paths = [r[0] for r in table]
    copy_of = {p: p for p in paths}
    if args.reencode:
        cache = os.path.abspath(args.cache or os.path.join(DATA, f"dev_{args.reencode}"))
        copy_of = reencode(setdir, paths, args.reencode, cache)
        setdir = cache
    label = np.array([r[1] for r in table])
    family = np.array([r[2] for r in table])
    results = {}
    for entry in args.models:
        name, files = entry.split("=", 1)
        model, _, sidecar = files.partition(":")
        thr = 0.5
        side = sidecar or os.path.splitext(model)[0] + ".json"
        if os.path.exists(side):
            thr = json.load(open(side)).get("threshold", 0.5)
        got = run_model(args.kestrivo, setdir, model, sidecar, os.path.join(args.out, f"{name}.jsonl"))
        s = np.array([got.get(copy_of[p]) if got.get(copy_of[p]) is not None else -1.0 for p in paths], dtype=float)
        unscored = int((s < 0).sum())
        real, fake = s[label == "real"], s[label == "fake"]
        rows = [{"family": "ALL", "n": len(s), "eer": eer(real, fake), "fa": rates(real, [], thr)[0],
                 "miss": rates([], fake, thr)[1], "ci": bootstrap(real, fake, thr)}]
        for fam in sorted(set(family)):
            m = family == fam
            if label[m][0] == "real":
                rows.append({"family": f"real/{fam}", "n": int(m.sum()), "eer": eer(s[m], fake),
                             "fa": rates(s[m], [], thr)[0], "ci": bootstrap(s[m], fake, thr)})
            else:
                rows.append({"family": f"fake/{fam}", "n": int(m.sum()), "eer": eer(real, s[m]),
                             "miss": rates([], s[m], thr)[1], "ci": bootstrap(real, s[m], thr)})
        results[name] = {"threshold": thr, "unscored": unscored, "rows": rows, "scores": dict(zip(paths, s.tolist()))}
    with open(os.path.join(args.out, "evaluation.json"), "w") as f:
        json.dump(results, f, indent=1)
    names = list(results)
    fmt = lambda v, ci: f"{100 * v:.1f} [{100 * ci[0]:.1f}, {100 * ci[1]:.1f}]"
    lines = ["| family | files | " + " | ".join(f"{n}: EER % | {n}: FA or miss % at {results[n]['threshold']:g}"
                                                for n in names) + " |",
             "|---|---|" + "---|---|" * len(names)]
    for i, r in enumerate(results[names[0]]["rows"]):
        cells = []
        for n in names:
            rr = results[n]["rows"][i]
            cells.append(fmt(rr["eer"], rr["ci"]["eer"]))
            if rr["family"] == "ALL":
                cells.append(f"FA {fmt(rr['fa'], rr['ci']['fa'])}; miss {fmt(rr['miss'], rr['ci']['miss'])}")
            elif "fa" in rr:
                cells.append("FA " + fmt(rr["fa"], rr["ci"]["fa"]))
            else:
                cells.append("miss " + fmt(rr["miss"], rr["ci"]["miss"]))
        lines.append(f"| {r['family']} | {r['n']} | " + " | ".join(cells) + " |")
    lines.append("")
    lines.append("Files not scored (counted as not AI): " + ", ".join(f"{n} {results[n]['unscored']}" for n in names))
    if args.against:
        lines += [""] + against(results, args.against, paths, label)
    with open(os.path.join(args.out, "evaluation.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


def against(results, earlier, paths, label):
    """Lines that give, for each model also in the run `earlier`, the change of the overall figures from
    that run's, with paired bootstrap intervals, and the verdicts that turned."""
    base = json.load(open(os.path.join(earlier, "evaluation.json")))
    pct = lambda v: f"{100 * v:+.1f}"
    lines = [f"Change from {earlier} (the same files; paired bootstrap 95% intervals, percentage points):"]
    for name, res in results.items():
        if name not in base:
            continue
        if "scores" not in base[name]:
            sys.exit(f"{earlier}: no scores of its files; evaluate.py again with --out {earlier} writes them")
        thr = res["threshold"]
        a = np.array([base[name]["scores"][p] for p in paths])
        b = np.array([res["scores"][p] for p in paths])
        r, f = label == "real", label == "fake"
        delta = figures(b[r], b[f], thr) - figures(a[r], a[f], thr)
        ci = bootstrap(b[r], b[f], thr, base=(a[r], a[f]))
        cells = [f"{t} {pct(d)} [{pct(ci[k][0])}, {pct(ci[k][1])}]"
                 for k, t, d in zip(("eer", "fa", "miss"), ("EER", "FA", "miss"), delta)]
        called_real = (a >= 0) & (a < thr) & r  # a file not scored (-1) was called neither
        turned = (f"real files called REAL there and AI here {int((called_real & (b >= thr)).sum())} of "
                  f"{int(called_real.sum())}, synthetic ones called AI there and not here "
                  f"{int(((a >= thr) & (b < thr) & f).sum())} of {int(((a >= thr) & f).sum())}")
        lines.append(f"- {name}: " + ", ".join(cells) + "; " + turned)
    return lines


if __name__ == "__main__":
    main()
