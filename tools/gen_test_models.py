#!/usr/bin/python3
"""Writes the small ONNX detector models and sidecars the tests use into tests/fixtures/models/.

Run with Debian's python3-onnx:  /usr/bin/python3 tools/gen_test_models.py
The models carry no weights; each computes a simple, known function of its input so that tests can
work out the expected P(fake) on their own.

  static64000   x[1,64000] -> y[1,2] = [0, 4*mean(|x|) - 2]          P(fake) = sigmoid(4*mean|x| - 2)
  static48000   x[1,48000] -> the same function
  dynamic       x[1,T]     -> the same function (sidecar beside it pins the wiring)
  pass2         x[1,8]     -> y[1,2] = x[:, 0:2]                      logits chosen by the caller
  pass3         x[1,8]     -> y[1,3] = x[:, 0:3]
  one_label     x[1,8]     -> y[1,1] = x[:, 0:1]
  symbolic_out  x[1,8]     -> y[1,L] = x[:, 0:2], L symbolic
  short_out     x[1,8]     -> y[1,L] = x[:, 0:1], L symbolic: fewer values than the two labels
  int8_out      x[1,8]     -> y[1,2] int8: not a float output
  scalar_in     x[]        -> y[1,2] = [x, x]
  one_sample    x[1,1]     -> y[1,2] = [x, x]
  fails_at_run  x[1,8]     -> y[1,2]: a Range with a step of 0 at run time, which always fails
"""
import json
import os

import onnx
from onnx import TensorProto, helper

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "models")
FLOAT = TensorProto.FLOAT


def const(name, values, dtype=TensorProto.INT64, dims=None):
    dims = [len(values)] if dims is None else dims
    return helper.make_node("Constant", [], [name],
                            value=helper.make_tensor(name + "_value", dtype, dims, values))


def save(name, nodes, x_shape, y_shape, y_type=FLOAT):
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("x", FLOAT, x_shape)],
        [helper.make_tensor_value_info("y", y_type, y_shape)])
    model = helper.make_model(graph, producer_name="kestrivo-test-models",
                              opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(OUT, name + ".onnx"))


def mean_abs_logits():
    # y = [0, 4*mean(|x|) - 2], shape [1,2]
    return [
        helper.make_node("Abs", ["x"], ["ax"]),
        helper.make_node("ReduceMean", ["ax"], ["m"], axes=[1], keepdims=1),  # [1,1]
        const("four", [4.0], FLOAT, [1, 1]),
        const("two", [2.0], FLOAT, [1, 1]),
        const("zero", [0.0], FLOAT, [1, 1]),
        helper.make_node("Mul", ["m", "four"], ["m4"]),
        helper.make_node("Sub", ["m4", "two"], ["fake"]),
        helper.make_node("Concat", ["zero", "fake"], ["y"], axis=1),
    ]


def first_values(count, out="y"):
    return [
        const("starts", [0]), const("ends", [count]), const("axes", [1]),
        helper.make_node("Slice", ["x", "starts", "ends", "axes"], [out]),
    ]


def first_values_unknown_width(count):
    # The slice end is computed from the input's values, so the runtime cannot infer the output's width.
    return [
        helper.make_node("ReduceMean", ["x"], ["m"], keepdims=0),
        const("fzero", [0.0], FLOAT, []),
        const("fcount", [float(count)], FLOAT, []),
        helper.make_node("Mul", ["m", "fzero"], ["m0"]),
        helper.make_node("Add", ["m0", "fcount"], ["end_f"]),
        helper.make_node("Cast", ["end_f"], ["end_s"], to=TensorProto.INT64),
        const("one_dim", [1]),
        helper.make_node("Reshape", ["end_s", "one_dim"], ["ends"]),
        const("starts", [0]), const("axes", [1]),
        helper.make_node("Slice", ["x", "starts", "ends", "axes"], ["y"]),
    ]


def write_sidecar(name, values):
    with open(os.path.join(OUT, name + ".json"), "w") as f:
        json.dump(values, f, indent=2)
        f.write("\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    save("static64000", mean_abs_logits(), [1, 64000], [1, 2])
    write_sidecar("static64000", {"label_index_real": 0, "label_index_fake": 1, "do_normalize": True})
    save("static48000", mean_abs_logits(), [1, 48000], [1, 2])
    save("dynamic", mean_abs_logits(), [1, "T"], [1, 2])
    write_sidecar("dynamic", {
        "norm_eps": 1e-7, "label_index_real": 0, "label_index_fake": 1, "window_seconds": 2.0,
        "min_segment_seconds": 0.5, "min_input_samples": 400, "do_normalize": True})
    save("pass2", first_values(2), [1, 8], [1, 2])
    save("pass3", first_values(3), [1, 8], [1, 3])
    save("one_label", first_values(1), [1, 8], [1, 1])
    save("symbolic_out", first_values_unknown_width(2), [1, 8], [1, "L"])
    save("short_out", first_values_unknown_width(1), [1, 8], [1, "L"])
    save("int8_out", first_values(2, "s") + [helper.make_node("Cast", ["s"], ["y"], to=TensorProto.INT8)],
         [1, 8], [1, 2], TensorProto.INT8)
    expand_pair = [const("pair", [1, 2]), helper.make_node("Expand", ["x", "pair"], ["y"])]
    save("scalar_in", expand_pair, [], [1, 2])
    save("one_sample", expand_pair, [1, 1], [1, 2])
    # Range with a step of 0 fails; the step comes from the input's values, so no load-time check sees it.
    save("fails_at_run", [
        helper.make_node("ReduceMean", ["x"], ["m"], keepdims=0),
        const("fzero", [0.0], FLOAT, []),
        const("ffive", [5.0], FLOAT, []),
        helper.make_node("Mul", ["m", "fzero"], ["step"]),
        helper.make_node("Range", ["fzero", "ffive", "step"], ["r"]),
        helper.make_node("ReduceSum", ["r"], ["total"], keepdims=0),
        const("pair", [1, 2]),
        helper.make_node("Expand", ["total", "pair"], ["y"]),
    ], [1, 8], [1, 2])

if __name__ == "__main__":
    main()
