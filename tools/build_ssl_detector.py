#!/usr/bin/python3
"""Joins a detector's graph (committed: the back end trained here, the encoder's structure without its
weights) with the pretrained encoder's weights (model.safetensors from the model hub) into one ONNX
file. Needs only numpy and onnx (Debian's python3-numpy, python3-onnx), not PyTorch.

    build_ssl_detector.py --graph models/NAME/NAME.graph.onnx --weights model.safetensors --out detector.onnx

Every weight the graph leaves empty must come from the file with the shape the graph states, and every
encoder weight of the file that the cut graph uses must be taken; otherwise nothing is written.
"""
import argparse
import json
import os
import struct
import sys

import numpy as np
import onnx
from onnx import numpy_helper

DTYPES = {"F32": np.float32, "F16": np.float16, "F64": np.float64}


def read_safetensors(path):
    """The safetensors format: an 8-byte little-endian header length, a JSON header naming each tensor's
    dtype, shape and byte range, then the data. -> {name: ndarray}"""
    with open(path, "rb") as f:
        (size,) = struct.unpack("<Q", f.read(8))
        header = json.loads(f.read(size))
        data = f.read()
    tensors = {}
    for name, meta in header.items():
        if name == "__metadata__":
            continue
        begin, end = meta["data_offsets"]
        tensors[name] = np.frombuffer(data[begin:end], dtype=DTYPES[meta["dtype"]]).reshape(meta["shape"])
    return tensors


def hub_name(graph_name):
    """The graph's weight name (the detector's `encoder.` module over transformers' Wav2Vec2Model, the
    positional convolution under torch's weight-norm parametrisation) -> the checkpoint's name."""
    name = "wav2vec2." + graph_name[len("encoder."):]
    return (name.replace(".parametrizations.weight.original0", ".weight_g")
                .replace(".parametrizations.weight.original1", ".weight_v"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--graph", required=True)
    ap.add_argument("--weights", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    model = onnx.load(args.graph)
    weights = read_safetensors(args.weights)
    filled = 0
    for init in model.graph.initializer:
        if not init.name.startswith("encoder."):
            continue
        shape = tuple(init.dims)
        source = weights.get(hub_name(init.name))
        if source is None:
            sys.exit(f"[detector] {args.weights} has no weight {hub_name(init.name)}")
        if source.shape != shape:
            sys.exit(f"[detector] {hub_name(init.name)}: shape {source.shape} in {args.weights}, {shape} in the graph")
        init.CopyFrom(numpy_helper.from_array(source.astype(np.float32), init.name))
        filled += 1
    if not filled:
        sys.exit(f"[detector] {args.graph} leaves no encoder weight to fill")
    onnx.checker.check_model(model)
    tmp = args.out + ".part"
    onnx.save(model, tmp)
    os.replace(tmp, args.out)
    print(f"[detector] {args.out}: {filled} encoder weights from {os.path.basename(args.weights)}")


if __name__ == "__main__":
    main()
