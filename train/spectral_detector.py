"""A compact spectrogram network, trained from scratch here, small enough to train on a CPU.

Input: Kestrivo's normalised window [batch, samples] at 16 kHz (any length of at least one frame; the
shipped export fixes 64600 samples). The short-time spectrum is computed inside the graph by a
convolution with a windowed DFT basis, so the ONNX file needs no STFT operator. Log power, with each
frequency's mean over the window removed (a fixed channel, a microphone's or a telephone line's colour,
is then no cue), feeds a residual CNN whose strides keep more frequency than time detail early on; mean
and standard deviation over time of the last map give two logits (index 0 fake, 1 real).
"""
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

N_FFT, HOP = 512, 160


def dft_basis(n_fft=N_FFT):
    """Hann-windowed cosine and sine rows for bins 1..n_fft/2 (DC is dropped: the window has zero mean)."""
    n = np.arange(n_fft)
    k = np.arange(1, n_fft // 2 + 1)[:, None]
    window = 0.5 - 0.5 * np.cos(2 * np.pi * n / n_fft)
    cos = np.cos(2 * np.pi * k * n / n_fft) * window
    sin = -np.sin(2 * np.pi * k * n / n_fft) * window
    return torch.tensor(np.concatenate([cos, sin])[:, None, :], dtype=torch.float32)


class LogSpectrum(nn.Module):
    def __init__(self, channel_norm=True):
        super().__init__()
        self.register_buffer("basis", dft_basis())
        self.channel_norm = channel_norm

    def forward(self, x):
        """[B, T] -> [B, 1, 256, frames]."""
        z = F.conv1d(x.unsqueeze(1), self.basis, stride=HOP)
        re, im = z.chunk(2, dim=1)
        s = torch.log(re * re + im * im + 1e-6)
        if self.channel_norm:
            s = s - s.mean(dim=2, keepdim=True)
        return s.unsqueeze(1)


class Block(nn.Module):
    def __init__(self, c_in, c_out, stride):
        super().__init__()
        self.c1 = nn.Conv2d(c_in, c_out, 3, stride, padding=1, bias=False)
        self.b1 = nn.BatchNorm2d(c_out)
        self.c2 = nn.Conv2d(c_out, c_out, 3, padding=1, bias=False)
        self.b2 = nn.BatchNorm2d(c_out)
        self.skip = (nn.Sequential(nn.Conv2d(c_in, c_out, 1, stride, bias=False), nn.BatchNorm2d(c_out))
                     if stride != 1 or c_in != c_out else nn.Identity())

    def forward(self, x):
        y = F.relu(self.b1(self.c1(x)))
        return F.relu(self.b2(self.c2(y)) + self.skip(x))


class SpectralDetector(nn.Module):
    def __init__(self, widths=(16, 32, 64, 96, 128), channel_norm=True, dropout=0.3, spec_augment=True):
        super().__init__()
        self.front = LogSpectrum(channel_norm)
        self.spec_augment = spec_augment
        self.stem = nn.Sequential(nn.Conv2d(1, widths[0], 3, padding=1, bias=False), nn.BatchNorm2d(widths[0]),
                                  nn.ReLU(), nn.MaxPool2d(2))
        strides = [(2, 2), (2, 2), (2, 2), (2, 1)]
        self.blocks = nn.Sequential(*[Block(widths[i], widths[i + 1], strides[i]) for i in range(4)])
        bands = 256 // 2 // 16
        self.head = nn.Sequential(nn.Dropout(dropout), nn.Linear(2 * widths[-1] * bands, 128), nn.ReLU(),
                                  nn.Dropout(dropout), nn.Linear(128, 2))

    def mask(self, s):
        """Training only: blank a random band and a random stretch of each spectrogram (SpecAugment), so
        that no single narrow band or moment carries the decision."""
        b, _, f, t = s.shape
        out = s.clone()
        for i in range(b):
            width = int(torch.randint(0, f // 6 + 1, ()))
            at = int(torch.randint(0, f - width + 1, ()))
            out[i, :, at:at + width, :] = 0.0
            width = int(torch.randint(0, t // 8 + 1, ()))
            at = int(torch.randint(0, t - width + 1, ()))
            out[i, :, :, at:at + width] = 0.0
        return out

    def embed(self, x):
        s = self.front(x)
        if self.training and self.spec_augment:
            s = self.mask(s)
        h = self.blocks(self.stem(s))  # [B, C, F', T']
        h = h.flatten(1, 2)
        return torch.cat([h.mean(-1), h.std(-1)], dim=1)

    def forward(self, x):
        return self.head(self.embed(x))
