#!/usr/bin/env python3
"""Exports the self-supervised detector: its graph without the encoder's pretrained weights (committed;
set-up fills them in from the model hub with tools/build_ssl_detector.py), the whole ONNX file (outside
the tree, for measuring), the sidecar with the calibrated threshold and file-level score, and the
reference table of per-window P(fake) computed by PyTorch with Kestrivo's framing.

    ssl_export.py --back-end FIT/back_end_6.npz --name NAME --out models/NAME --full /work/mldata/NAME.onnx
"""
import argparse
import hashlib
import json
import os
import sys

import numpy as np
import onnx
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import frame, normalise  # noqa: E402
from export import NORM_EPS, REFERENCE_FILES, write_reference  # noqa: E402
from ssl_detector import build  # noqa: E402
from ssl_encoder import ENCODER, FILES, REVISION, WINDOW  # noqa: E402


def p_fake_windows(model, x):
    w, framing = frame(x, WINDOW)
    with torch.no_grad():
        logits = torch.cat([model(torch.tensor(normalise(w[i:i + 1], NORM_EPS))) for i in range(len(w))])
    return torch.softmax(logits.double(), -1)[:, 0].numpy(), framing


def strip_encoder(model):
    """The graph with the encoder's initializers left empty (their names and shapes kept)."""
    for init in model.graph.initializer:
        if init.name.startswith("encoder."):
            init.ClearField("raw_data")
            init.ClearField("float_data")
    return model


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--back-end", required=True)
    ap.add_argument("--name", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--full", required=True, help="where the whole ONNX file goes (outside the tree)")
    ap.add_argument("--file-score", default="mean", choices=["max", "mean"])
    ap.add_argument("--unreliable-source-rate-hz", type=float, default=8000)
    ap.add_argument("--repo", default=".")
    ap.add_argument("--reference-files", type=int, default=len(REFERENCE_FILES))
    ap.add_argument("--encoder-dir", default=os.environ.get("KESTRIVO_ENCODER_DIR"))
    args = ap.parse_args()
    d = np.load(args.back_end)
    back_end = {"states": [int(s) for s in d["states"]], "weight": d["weight"], "bias": float(d["bias"])}
    model = build(back_end, args.encoder_dir)
    os.makedirs(args.out, exist_ok=True)
    torch.onnx.export(model, torch.zeros(1, WINDOW), args.full, input_names=["waveform"], output_names=["logits"],
                      opset_version=17, do_constant_folding=False, dynamo=False)
    full = onnx.load(args.full)
    full.ir_version = 8
    onnx.checker.check_model(full)
    onnx.save(full, args.full)
    graph_path = os.path.join(args.out, f"{args.name}.graph.onnx")
    onnx.save(strip_encoder(onnx.load(args.full)), graph_path)
    sidecar = {"label_index_fake": 0, "label_index_real": 1, "do_normalize": True, "norm_eps": NORM_EPS,
               "threshold": round(float(d["threshold"]), 4), "file_score": args.file_score}
    if args.unreliable_source_rate_hz > 0:
        sidecar["unreliable_source_rate_hz"] = int(args.unreliable_source_rate_hz)
    with open(os.path.join(args.out, f"{args.name}.json"), "w") as f:
        json.dump(sidecar, f)
        f.write("\n")
    with open(os.path.join(args.out, "encoder.json"), "w") as f:
        json.dump({"repo": ENCODER, "revision": REVISION, "licence": "Apache-2.0", "files": FILES}, f, indent=1)
        f.write("\n")
    write_reference(os.path.join(args.out, "reference.tsv"), lambda x: p_fake_windows(model, x), args.repo,
                    args.reference_files)
    digest = hashlib.sha256(open(args.full, "rb").read()).hexdigest()
    print(f"{args.full}: sha256 {digest}; graph {graph_path} ({os.path.getsize(graph_path)} bytes); "
          f"{ENCODER}@{REVISION}; sidecar {sidecar}")


if __name__ == "__main__":
    main()
