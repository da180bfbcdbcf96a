#!/usr/bin/python3
"""Writes the small ONNX detector models and sidecars the tests use into tests/fixtures/models/.

Run with Debian's python3-onnx:  /usr/bin/python3 tools/gen_test_models.py
The models carry no weights; each computes a simple, known function of its input so that tests can
work out the expected P(fake) on their own.

  static64000   x[1,64000] -> y[1,2] = [0, 4*mean(|x|) - 2]          P(fake) = sigmoid(4*mean|x| - 2)
  static48000   x[1,48000] -> the same function
  batch64000    x[N,64000] -> y[N,2], the same function row by row: a free batch axis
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

Voice-activity models (tests/fixtures/models/vad/), each with the streaming interface of the Silero gate
(inputs "input" [1,576], "state" [2,1,128], "sr" int64 scalar; outputs "output" [1,1], "stateN"
[2,1,128]) unless its name says which part of that contract it breaks:
  context_sum   output = sum of input[0:64] (the context), stateN = state
  chunk_sum     output = sum of input[64:576] (the chunk), stateN = state
  state_count   output = mean(state), stateN = state + 1: the output counts the chunks run before
  sr_vector     like state_count, with "sr" of shape [1] and "state" [2,B,128]
  missing_input inputs input, sr, h, c (the older interface, in that order)
  no_inputs     no input at all
  state_sequence, state_rank2, state_3x1x128, state_free_first, sr_rank2, missing_output (outputs
                output, hn): one contract check each
  fails_at_run  reshapes the 576 input values to [3,5], which fails at run time
  empty_output  output 0 has no element
  short_state   stateN holds 128 values
  int_output    output 0 is int8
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


def mean_abs_logits_per_row():
    # y[i] = [0, 4*mean(|x[i]|) - 2] for every row i of x
    return [
        helper.make_node("Abs", ["x"], ["ax"]),
        helper.make_node("ReduceMean", ["ax"], ["m"], axes=[1], keepdims=1),  # [N,1]
        const("four", [4.0], FLOAT, [1, 1]),
        const("two", [2.0], FLOAT, [1, 1]),
        const("zero", [0.0], FLOAT, [1, 1]),
        helper.make_node("Mul", ["m", "four"], ["m4"]),
        helper.make_node("Sub", ["m4", "two"], ["fake"]),
        helper.make_node("Mul", ["m", "zero"], ["real"]),
        helper.make_node("Concat", ["real", "fake"], ["y"], axis=1),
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
    save("batch64000", mean_abs_logits_per_row(), ["N", 64000], ["N", 2])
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
    write_vad_models()


VAD_OUT = os.path.join(OUT, "vad")
INT64 = TensorProto.INT64


def save_vad(name, nodes, inputs=None, outputs=None):
    """A gate model; `inputs`/`outputs` replace the standard value infos where given."""
    if inputs is None:
        inputs = [helper.make_tensor_value_info("input", FLOAT, [1, 576]),
                  helper.make_tensor_value_info("state", FLOAT, [2, 1, 128]),
                  helper.make_tensor_value_info("sr", INT64, [])]
    if outputs is None:
        outputs = [helper.make_tensor_value_info("output", FLOAT, [1, 1]),
                   helper.make_tensor_value_info("stateN", FLOAT, [2, 1, 128])]
    model = helper.make_model(helper.make_graph(nodes, name, inputs, outputs),
                              producer_name="kestrivo-test-models",
                              opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(VAD_OUT, name + ".onnx"))


def sum_of_input(start, end):
    return [const("s_starts", [start]), const("s_ends", [end]), const("s_axes", [1]),
            helper.make_node("Slice", ["input", "s_starts", "s_ends", "s_axes"], ["part"]),
            helper.make_node("ReduceSum", ["part", "s_axes"], ["output"], keepdims=1)]


def state_count():
    return [helper.make_node("ReduceMean", ["state"], ["m"], keepdims=0),
            const("out_shape", [1, 1]),
            helper.make_node("Reshape", ["m", "out_shape"], ["output"]),
            const("one", [1.0], FLOAT, []),
            helper.make_node("Add", ["state", "one"], ["stateN"])]


def keep_state():
    return [helper.make_node("Identity", ["state"], ["stateN"])]


def write_vad_models():
    os.makedirs(VAD_OUT, exist_ok=True)
    tensor = helper.make_tensor_value_info
    first = sum_of_input(0, 1)
    save_vad("context_sum", sum_of_input(0, 64) + keep_state())
    save_vad("chunk_sum", sum_of_input(64, 576) + keep_state())
    save_vad("state_count", state_count())
    save_vad("sr_vector", state_count(),
             inputs=[tensor("input", FLOAT, [1, 576]), tensor("state", FLOAT, [2, "B", 128]),
                     tensor("sr", INT64, [1])])
    save_vad("missing_input", first + [const("stateN", [0.0] * 256, FLOAT, [2, 1, 128])],
             inputs=[tensor("input", FLOAT, [1, 576]), tensor("sr", INT64, []),
                     tensor("h", FLOAT, [2, 1, 64]), tensor("c", FLOAT, [2, 1, 64])])
    save_vad("no_inputs", [const("output", [0.0], FLOAT, [1, 1]),
                           const("stateN", [0.0] * 256, FLOAT, [2, 1, 128])], inputs=[])
    standard = [tensor("input", FLOAT, [1, 576]), None, tensor("sr", INT64, [])]

    def with_state(state):
        return [standard[0], state, standard[2]]
    zero_state = [const("stateN", [0.0] * 256, FLOAT, [2, 1, 128])]
    save_vad("state_sequence", first + zero_state,
             inputs=with_state(helper.make_tensor_sequence_value_info("state", FLOAT, [2, 1, 128])))
    save_vad("state_rank2", first + zero_state, inputs=with_state(tensor("state", FLOAT, [2, 128])))
    save_vad("state_3x1x128", first + zero_state, inputs=with_state(tensor("state", FLOAT, [3, 1, 128])))
    save_vad("state_free_first", first + zero_state, inputs=with_state(tensor("state", FLOAT, ["N", 1, 128])))
    save_vad("sr_rank2", first + keep_state(),
             inputs=[standard[0], tensor("state", FLOAT, [2, 1, 128]), tensor("sr", INT64, [1, 1])])
    save_vad("missing_output", first + [helper.make_node("Identity", ["state"], ["hn"])],
             outputs=[tensor("output", FLOAT, [1, 1]), tensor("hn", FLOAT, [2, 1, 128])])
    # The input's length is left free, so no check at load time can see that 576 values never make [3,5].
    save_vad("fails_at_run", [const("shape", [3, 5]), helper.make_node("Reshape", ["input", "shape"], ["output"])]
             + keep_state(),
             inputs=[tensor("input", FLOAT, ["B", "T"]), tensor("state", FLOAT, [2, 1, 128]),
                     tensor("sr", INT64, [])],
             outputs=[tensor("output", FLOAT, [3, 5]), tensor("stateN", FLOAT, [2, 1, 128])])
    save_vad("empty_output", sum_of_input(0, 1)[:-1] + [
        const("e_starts", [0]), const("e_ends", [0]), const("e_axes", [1]),
        helper.make_node("Slice", ["part", "e_starts", "e_ends", "e_axes"], ["output"])] + keep_state(),
        outputs=[tensor("output", FLOAT, [1, 0]), tensor("stateN", FLOAT, [2, 1, 128])])
    save_vad("short_state", first + [
        const("h_starts", [0]), const("h_ends", [1]), const("h_axes", [0]),
        helper.make_node("Slice", ["state", "h_starts", "h_ends", "h_axes"], ["stateN"])],
        outputs=[tensor("output", FLOAT, [1, 1]), tensor("stateN", FLOAT, [1, 1, 128])])
    save_vad("int_output", sum_of_input(0, 1)[:-1] + [
        helper.make_node("ReduceSum", ["part", "s_axes"], ["psum"], keepdims=1),
        helper.make_node("Cast", ["psum"], ["output"], to=TensorProto.INT8)] + keep_state(),
        outputs=[tensor("output", TensorProto.INT8, [1, 1]), tensor("stateN", FLOAT, [2, 1, 128])])


if __name__ == "__main__":
    main()
