#!/usr/bin/python3
"""The figures users get: Kestrivo with its default options (speech gate included) over the development
set, for one or more models side by side. EER, false alarms and misses at each model's default threshold
(its sidecar's `threshold`, else 0.5), each with a bootstrap 95% interval, overall and per family.

    evaluate.py --kestrivo K --set ../shared/eval/set --out DIR NAME=MODEL.onnx[:SIDECAR.json] ...

A file the program does not score (NO_SPEECH and the like) counts as not called AI.
"""
import argparse
import json
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SHARED  # noqa: E402
from metrics import bootstrap, eer, rates  # noqa: E402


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
    ap.add_argument("models", nargs="+")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    setdir = os.path.abspath(args.set)
    table = [l.split("\t") for l in open(os.path.join(os.path.dirname(setdir), "set.tsv")).read().splitlines()[1:]]
    paths = [r[0] for r in table]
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
        s = np.array([got.get(p) if got.get(p) is not None else -1.0 for p in paths], dtype=float)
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
        results[name] = {"threshold": thr, "unscored": unscored, "rows": rows}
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
    with open(os.path.join(args.out, "evaluation.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
