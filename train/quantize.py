#!/usr/bin/env python3
"""An int8 variant of an exported detector for the cost benchmark: ONNX Runtime's dynamic quantisation
(weights of the matrix products to int8, activations quantised per run).

    quantize.py MODEL.onnx OUT.onnx
"""
import sys

from onnxruntime.quantization import QuantType, quantize_dynamic

quantize_dynamic(sys.argv[1], sys.argv[2], weight_type=QuantType.QInt8, op_types_to_quantize=["MatMul", "Gemm"])
print(f"{sys.argv[2]}: int8 weights of the matrix products of {sys.argv[1]}")
