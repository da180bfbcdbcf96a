#!/usr/bin/python3
"""Export a detector to ONNX with a free batch axis, write its sidecar (with the calibrated threshold)
and its reference table of per-window P(fake) computed by PyTorch with Kestrivo's framing. The detector
is either the frozen AASIST encoder with a fitted back end (fit_backend.py's back_end.pt) or the
spectral detector (train_detector.py's detector.pt).

    export.py (--back-end DIR/back_end.pt | --detector DIR/detector.pt) --name NAME --out models/NAME [--repo .]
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
from common import WINDOW, frame, normalise, read_wav16  # noqa: E402
from detector import BackEnd, Detector, load_encoder  # noqa: E402
from spectral_detector import SpectralDetector  # noqa: E402

NORM_EPS = 1e-7
POCKETSPHINX = "/usr/share/pocketsphinx/test/data/"
REFERENCE_FILES = [POCKETSPHINX + f for f in (
    "cards/001.wav", "cards/002.wav", "cards/003.wav", "cards/004.wav", "cards/005.wav",
    "librivox/sense_and_sensibility_01_austen_64kb-0870.wav", "librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
    "librivox/sense_and_sensibility_01_austen_64kb-0890.wav", "librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
    "librivox/sense_and_sensibility_01_austen_64kb-0930.wav")] + [
    "tests/fixtures/speech/short_16000hz.wav", "tests/fixtures/speech_16k.wav"]


def build(back_end_path, encoder="AASIST"):
    """The model and its calibrated threshold."""
    ck = torch.load(back_end_path, map_location="cpu")
    be = BackEnd(ck["dim"], ck["config"]["hidden"])
    be.load_state_dict(ck["state_dict"])
    model = Detector(load_encoder(encoder), be)
    model.eval()
    return model, ck["threshold"]


def build_spectral(detector_path):
    ck = torch.load(detector_path, map_location="cpu")
    model = SpectralDetector(**ck["config"])
    model.load_state_dict(ck["model"])
    model.eval()
    return model, ck["calibration"]["threshold"]


def p_fake_windows(model, x):
    w, framing = frame(x)
    with torch.no_grad():
        logits = model(torch.tensor(normalise(w, NORM_EPS)))
    return torch.softmax(logits.double(), -1)[:, 0].numpy(), framing


def write_reference(path, p_fake_of, repo, count=len(REFERENCE_FILES)):
    """The reference table: per file its 16 kHz length, Kestrivo's framing and PyTorch's P(fake) of each
    window (`p_fake_of`: signal -> (per-window scores, framing)); paths inside the repository relative."""
    rows = ["file\tsamples_16k\twindows\tframing\tp_fake_max\tp_fake_per_window"]
    for name in REFERENCE_FILES[:count]:
        x = read_wav16(name if name.startswith("/") else os.path.join(repo, name))
        p, framing = p_fake_of(x)
        rows.append(f"{name}\t{len(x)}\t{len(p)}\t{framing}\t{p.max():.6f}\t" + ",".join(f"{v:.6f}" for v in p))
    with open(path, "w") as f:
        f.write("\n".join(rows) + "\n")


def main():
    ap = argparse.ArgumentParser()
    kind = ap.add_mutually_exclusive_group(required=True)
    kind.add_argument("--back-end")
    kind.add_argument("--detector")
    ap.add_argument("--name", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--unreliable-source-rate-hz", type=float, default=8000,
                    help="sources at this rate or below get a notice (0: none); 8000 for telephone audio")
    ap.add_argument("--repo", default=".", help="repository root, for the test fixtures in the reference table")
    ap.add_argument("--reference-files", type=int, default=len(REFERENCE_FILES),
                    help="only the first N reference files (the smoke test's quick check)")
    args = ap.parse_args()
    torch.manual_seed(0)
    os.makedirs(args.out, exist_ok=True)
    model, threshold = build(args.back_end) if args.back_end else build_spectral(args.detector)
    onnx_path = os.path.join(args.out, f"{args.name}.onnx")
    dummy = torch.zeros(2, WINDOW)
    torch.onnx.export(model, dummy, onnx_path, input_names=["waveform"], output_names=["logits"],
                      dynamic_axes={"waveform": {0: "batch"}, "logits": {0: "batch"}},
                      opset_version=17, do_constant_folding=True)
    m = onnx.load(onnx_path)
    m.ir_version = 8
    onnx.checker.check_model(m)
    onnx.save(m, onnx_path)
    sidecar = {"label_index_fake": 0, "label_index_real": 1, "do_normalize": True, "norm_eps": NORM_EPS,
               "threshold": round(float(threshold), 4)}
    if args.unreliable_source_rate_hz > 0:
        sidecar["unreliable_source_rate_hz"] = int(args.unreliable_source_rate_hz)
    with open(os.path.join(args.out, f"{args.name}.json"), "w") as f:
        json.dump(sidecar, f)
        f.write("\n")
    write_reference(os.path.join(args.out, "reference.tsv"), lambda x: p_fake_windows(model, x), args.repo,
                    args.reference_files)
    digest = hashlib.sha256(open(onnx_path, "rb").read()).hexdigest()
    print(f"{onnx_path}: sha256 {digest}, {len(m.graph.node)} nodes, sidecar {sidecar}")


if __name__ == "__main__":
    main()
