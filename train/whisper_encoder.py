"""Whisper's audio encoder (openai/whisper-*, MIT) as a frozen front end, on Kestrivo's 4-s windows, and
the layer statistics a back end reads: the same layout as ssl_encoder.py's, so ssl_features.py caches
them and fit_ssl_backend.py fits them unchanged.

Whisper's encoder is trained on 30-s log-mel inputs (3000 frames, 1500 positions). A 4-s window is 400
frames: the log-mel is computed on the window alone and the encoder runs on its 200 positions (the
first 200 position embeddings), which costs a seventh of a padded 30-s run and keeps the attention on
the window's speech. The log-mel is Whisper's own (periodic Hann window of 400, hop 160, its 80 mel
filters, log10, floored 8 below the window's maximum, (x + 4) / 4), here as a convolution so that the
graph exports to ONNX whole. States: 0 the convolutional front end plus positions, then each layer's
output (before the final layer norm).
"""
import os

import numpy as np

from ssl_encoder import WINDOW, encoder_files, exported_session, mean_std

ENCODERS = {
    "whisper-base": ("openai/whisper-base", "e37978b90ca9030d5170a5c07aadb050351a65bb", {
        "config.json": "a153c53883a6799b6f056b4a8d1a515c9926d03994682ba88a7616618d7da0c1",
        "model.safetensors": "07cadb9f25677c8d50df603e66a98fbd842cce45047139baeb16e6219a1e807b"}),
    "whisper-small": ("openai/whisper-small", "973afd24965f72e36ca33b3055d56a652f456b4d", {
        "config.json": "e6a2b489da1b5aed65a8eb8d1e7466fa867ad5643a8bc138ba708bd56b2875c4",
        "model.safetensors": "1d7734884874f1a1513ed9aa760a4f8e97aaa02fd6d93a3a85d27b2ae9ca596b"}),
}
HOP, FFT = 160, 400
FRAMES = WINDOW // HOP  # 400 log-mel frames, 200 encoder positions
# Kestrivo hands the model windows normalised to unit variance; Whisper's log-mel is not level-free
# (its (x + 4) / 4), so the window is brought to -20 dBFS RMS, a level Whisper was trained at.
LEVEL = 0.1


def load_encoder(name, folder=None, layers=None):
    """Whisper's encoder in PyTorch (evaluation mode) for 4-s windows, cut after `layers` layers."""
    import torch
    from safetensors.torch import load_file
    from transformers import WhisperConfig
    from transformers.models.whisper.modeling_whisper import WhisperEncoder
    repo, revision, files = ENCODERS[name]
    paths = encoder_files(folder, repo, revision, files)
    config = WhisperConfig.from_json_file(paths["config.json"])
    config.encoder_layers = layers or config.encoder_layers
    config.max_source_positions = FRAMES // 2
    config._attn_implementation = "eager"
    model = WhisperEncoder(config)
    state = {k[len("model.encoder."):]: v for k, v in load_file(paths["model.safetensors"]).items()
             if k.startswith("model.encoder.")}
    state["embed_positions.weight"] = state["embed_positions.weight"][:FRAMES // 2]
    state = {k: v for k, v in state.items()
             if not k.startswith("layers.") or int(k.split(".")[1]) < config.encoder_layers}
    model.load_state_dict(state, strict=True)
    model.eval()
    torch.set_grad_enabled(False)
    return model


def log_mel_module(bins):
    """Whisper's log-mel of [k, WINDOW] samples -> [k, bins, FRAMES], as WhisperFeatureExtractor computes it
    on the window alone (its STFT centred with reflection at the ends, the last frame dropped)."""
    import torch
    from torch import nn
    from transformers import WhisperFeatureExtractor
    mel = torch.from_numpy(WhisperFeatureExtractor(feature_size=bins).mel_filters.T.astype(np.float32))
    n = torch.arange(FFT, dtype=torch.float64)
    hann = 0.5 - 0.5 * torch.cos(2 * np.pi * n / FFT)
    k = torch.arange(FFT // 2 + 1, dtype=torch.float64)[:, None]
    basis = torch.cat([torch.cos(2 * np.pi * k * n / FFT), -torch.sin(2 * np.pi * k * n / FFT)]) * hann
    basis = basis.float()[:, None, :]

    class LogMel(nn.Module):
        def __init__(self):
            super().__init__()
            self.register_buffer("basis", basis)
            self.register_buffer("mel", mel)

        def forward(self, x):
            x = nn.functional.pad(x[:, None, :], (FFT // 2, FFT // 2), mode="reflect")
            stft = nn.functional.conv1d(x, self.basis, stride=HOP)[:, :, :FRAMES]
            re, im = stft.split(FFT // 2 + 1, dim=1)
            power = re * re + im * im
            log = torch.log10(torch.clamp(torch.matmul(self.mel, power), min=1e-10))
            log = torch.maximum(log, log.amax(dim=(1, 2), keepdim=True) - 8.0)
            return (log + 4.0) / 4.0

    return LogMel()


def hidden_states(encoder, features):
    """Log-mel [k, bins, FRAMES] -> the states [k, layers + 1, FRAMES / 2, d]."""
    import torch
    from torch import nn
    h = nn.functional.gelu(encoder.conv1(features))
    h = nn.functional.gelu(encoder.conv2(h)).permute(0, 2, 1)
    h = h + encoder.embed_positions.weight[:h.shape[1]]
    states = [h]
    for layer in encoder.layers:
        h = layer(h, None, layer_head_mask=None)[0]
        states.append(h)
    return torch.stack(states, dim=1)


def statistics_module(name, folder=None, layers=None):
    """Normalised windows [k, WINDOW] -> float32 [k, layers + 1, 2 (mean, std over time), d]."""
    from torch import nn
    encoder = load_encoder(name, folder, layers)
    mel = log_mel_module(encoder.config.num_mel_bins)

    class Statistics(nn.Module):
        def __init__(self):
            super().__init__()
            self.mel, self.encoder = mel, encoder

        def forward(self, x):
            return mean_std(hidden_states(self.encoder, self.mel(x * LEVEL)))

    return Statistics().eval()


def statistics_session(name, folder=None, layers=None, threads=4, cache_dir=None):
    """ONNX Runtime session of statistics_module (input "waveform", output "statistics"), exported once
    into `cache_dir`; ssl_encoder.layer_statistics runs it."""
    from common import DATA
    _, revision, _ = ENCODERS[name]
    path = os.path.join(cache_dir or DATA, f"{name}_statistics_{revision[:12]}_{layers or 'all'}.onnx")
    return exported_session(path, lambda: statistics_module(name, folder, layers), threads)
