"""The pretrained self-supervised speech encoder the detector is built on, loaded by name from the model
hub at a pinned revision, and the layer statistics its back end reads.

wav2vec 2.0 base, fine-tuned for English ASR on LibriSpeech 960 h (facebook/wav2vec2-base-960h,
Apache-2.0): the only wav2vec 2.0 / WavLM / HuBERT checkpoint the hub serves here. Its convolutional
front end and first transformer layers carry the traces of synthesis; the ASR fine-tuning mostly
reshapes the upper layers, which a model cut after layer `layers` leaves out.
"""
import hashlib
import os

import numpy as np

ENCODER = "facebook/wav2vec2-base-960h"
REVISION = "22aad52d435eb6dbaf354bdad9b0da84ce7d6156"
# SHA-256 of the files set-up takes from the hub; a download that differs is refused.
FILES = {
    "config.json": "d3ec255c063d9f95057b553b19c20135b259875834a4fe9deb218a6be25b4cf3",
    "model.safetensors": "8aa76ab2243c81747a1f832954586bc566090c83a0ac167df6f31f0fa917d74a",
}
WINDOW = 64000  # 4 s at 16 kHz, hop 2 s, as Kestrivo frames a static model
HIDDEN = 768


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def encoder_files(folder=None, repo=ENCODER, revision=REVISION, files=FILES):
    """An encoder's files: from `folder` when given (a machine without the hub), else downloaded by name
    at the pinned revision into the hub's cache. Each file's SHA-256 is checked. -> {name: path}"""
    paths = {}
    for name, digest in files.items():
        if folder:
            path = os.path.join(folder, name)
        else:
            from huggingface_hub import hf_hub_download
            path = hf_hub_download(repo, name, revision=revision)
        got = sha256(path)
        if got != digest:
            raise SystemExit(f"{path}: SHA-256 {got}, expected {digest} ({repo} at {revision})")
        paths[name] = path
    return paths


def load_encoder(folder=None, layers=None):
    """The encoder in PyTorch (evaluation mode), optionally cut after `layers` transformer layers."""
    import torch
    from transformers import Wav2Vec2Config, Wav2Vec2Model
    paths = encoder_files(folder)
    config = Wav2Vec2Config.from_json_file(paths["config.json"])
    if layers is not None:
        config.num_hidden_layers = layers
    config.apply_spec_augment = False
    config.layerdrop = 0.0
    model = Wav2Vec2Model(config)
    from safetensors.torch import load_file
    state = load_file(paths["model.safetensors"])
    state = {k[len("wav2vec2."):]: v for k, v in state.items() if k.startswith("wav2vec2.")}
    missing, unexpected = model.load_state_dict(state, strict=False)
    # Unused by a base model's forward: the masking vector (training only) and cut-off layers.
    missing = [k for k in missing if k != "masked_spec_embed"]
    unexpected = [k for k in unexpected if not k.startswith("encoder.layers.")]
    if missing or unexpected:
        raise SystemExit(f"encoder weights do not fit: missing {missing}, unexpected {unexpected}")
    model.eval()
    torch.set_grad_enabled(False)
    return model


def statistics_session(folder=None, layers=12, threads=4, cache_dir=None):
    """An ONNX Runtime session computing, per hidden state (the projected features, then each layer up to
    `layers`), the mean and standard deviation over time: input [k, WINDOW], output float32
    [k, layers + 1, 2, HIDDEN]. Exported once from PyTorch into `cache_dir`; the runtime computes the
    same figures (within 1e-5) a few times faster than PyTorch on a CPU."""
    from common import DATA
    path = os.path.join(cache_dir or DATA, f"ssl_statistics_{REVISION[:12]}_{layers}.onnx")

    def module():
        from torch import nn

        class Statistics(nn.Module):
            def __init__(self, encoder):
                super().__init__()
                self.encoder = encoder

            def forward(self, x):
                import torch
                return mean_std(torch.stack(self.encoder(x, output_hidden_states=True).hidden_states, dim=1))

        return Statistics(load_encoder(folder, layers)).eval()

    return exported_session(path, module, threads)


def mean_std(h):
    """Hidden states [k, states, time, d] -> their mean and standard deviation over time [k, states, 2, d]."""
    import torch
    mean = h.mean(dim=2)
    std = torch.sqrt(((h - mean.unsqueeze(2)) ** 2).mean(dim=2))
    return torch.stack([mean, std], dim=2)


def exported_session(path, module, threads):
    """The ONNX Runtime session of the statistics graph at `path`, exported there first from `module()`
    (input "waveform" [k, WINDOW], output "statistics") when it is not there yet."""
    if not os.path.exists(path):
        import torch
        os.makedirs(os.path.dirname(path), exist_ok=True)
        torch.onnx.export(module(), torch.zeros(1, WINDOW), path + ".part",
                          input_names=["waveform"], output_names=["statistics"], opset_version=17,
                          dynamic_axes={"waveform": {0: "batch"}, "statistics": {0: "batch"}}, dynamo=False)
        os.replace(path + ".part", path)
    return runtime_session(path, threads)


def runtime_session(path, threads):
    import onnxruntime as ort
    options = ort.SessionOptions()
    options.intra_op_num_threads = threads
    # Threads that spin while they wait burn the cores that a shared machine's other work needs.
    options.add_session_config_entry("session.intra_op.allow_spinning", "0")
    return ort.InferenceSession(path, options)


def layer_statistics(session, windows, batch=8):
    """Normalised windows [k, WINDOW] -> float32 [k, layers + 1, 2, HIDDEN] (statistics_session)."""
    out = []
    for i in range(0, len(windows), batch):
        x = np.ascontiguousarray(windows[i:i + batch], dtype=np.float32)
        out.append(session.run(None, {"waveform": x})[0])
    return np.concatenate(out)
