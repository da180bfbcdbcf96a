"""Small GAN vocoders, trained here on the project's real training speech, so that copy-synthesis can
give the synthetic class the traces of today's neural vocoders (Wang and Yamagishi, ICASSP 2023).

Four generators, each from an 80-band log-mel spectrogram at 16 kHz (hop 256), cheap enough to train
on a CPU:
- `vocos`: a ConvNeXt stack at frame rate predicting STFT magnitude and phase, inverted by the iSTFT
  (the design of Vocos, Siuzdak 2023);
- `istftnet`: HiFi-GAN's transposed-convolution upsampling and multi-receptive-field blocks for two
  stages of x8, then a 16-point iSTFT (iSTFTNet C8C8I, Kaneko et al. 2022);
- `hifigan`: HiFi-GAN's generator (Kong et al. 2020) with narrow channels, upsampling x8, x8, x2, x2 to the
  sample rate by transposed convolutions (its V2 sizes);
- `nsf`: the same with a harmonic sine source from F0 added at every stage (NSF-HiFiGAN, the vocoder of
  many singing and voice-conversion systems); it learns harmonics in far fewer steps.
Both are trained against a multi-period discriminator (HiFi-GAN, Kong et al. 2020) and a
multi-resolution spectrogram discriminator (UnivNet, Jang et al. 2021), with HiFi-GAN's losses.
"""
import os
import subprocess

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F
from torch.nn.utils import weight_norm

SR = 16000
N_FFT, HOP, N_MELS = 1024, 256, 80
SPTK_BIN = "/usr/libexec/sptk/bin"  # Debian keeps SPTK's commands off PATH


def f0_track(x):
    """F0 in Hz for each mel frame (frame i centred on sample HOP * i), 0 where unvoiced: SPTK's RAPT."""
    s = (np.asarray(x, np.float64) * 32768.0).astype(np.float32)
    out = subprocess.run([os.path.join(SPTK_BIN, "pitch"), "-a", "0", "-s", "16", "-p", str(HOP), "-L", "60",
                          "-H", "400", "-o", "1"], input=s.tobytes(), capture_output=True, check=True).stdout
    f0 = np.frombuffer(out, np.float32)
    n = len(x) // HOP + 1
    return np.pad(f0, (0, max(0, n - len(f0))))[:n].astype(np.float32)


def mel_basis(n_mels=N_MELS, n_fft=N_FFT, sr=SR, fmin=0.0, fmax=8000.0):
    """Slaney-normalised triangular mel filters (the convention of most TTS acoustic models)."""
    to_mel = lambda f: 2595.0 * np.log10(1.0 + f / 700.0)
    to_hz = lambda m: 700.0 * (10 ** (m / 2595.0) - 1.0)
    edges = to_hz(np.linspace(to_mel(fmin), to_mel(fmax), n_mels + 2))
    freqs = np.linspace(0, sr / 2, n_fft // 2 + 1)
    fb = np.zeros((n_mels, len(freqs)))
    for i in range(n_mels):
        lo, c, hi = edges[i], edges[i + 1], edges[i + 2]
        fb[i] = np.maximum(0, np.minimum((freqs - lo) / (c - lo), (hi - freqs) / (hi - c))) * 2.0 / (hi - lo)
    return torch.tensor(fb, dtype=torch.float32)


class LogMel(nn.Module):
    def __init__(self):
        super().__init__()
        self.register_buffer("fb", mel_basis())
        self.register_buffer("window", torch.hann_window(N_FFT))

    def forward(self, x):
        """[B, T] -> [B, 80, T // HOP + 1] natural-log mel magnitude."""
        stft = torch.stft(x, N_FFT, HOP, window=self.window, center=True, return_complex=True).abs()
        return torch.log(torch.clamp(self.fb @ stft, min=1e-5))


class ConvNeXtBlock(nn.Module):
    def __init__(self, dim, hidden):
        super().__init__()
        self.dw = nn.Conv1d(dim, dim, 7, padding=3, groups=dim)
        self.norm = nn.LayerNorm(dim)
        self.pw1 = nn.Linear(dim, hidden)
        self.pw2 = nn.Linear(hidden, dim)
        self.gamma = nn.Parameter(torch.full((dim,), 1.0 / 8))

    def forward(self, x):
        y = self.dw(x).transpose(1, 2)
        y = self.pw2(F.gelu(self.pw1(self.norm(y))))
        return x + (self.gamma * y).transpose(1, 2)


class Vocos(nn.Module):
    def __init__(self, dim=192, hidden=576, layers=6):
        super().__init__()
        self.embed = nn.Conv1d(N_MELS, dim, 7, padding=3)
        self.norm = nn.LayerNorm(dim)
        self.blocks = nn.ModuleList(ConvNeXtBlock(dim, hidden) for _ in range(layers))
        self.final = nn.LayerNorm(dim)
        self.head = nn.Linear(dim, N_FFT + 2)
        self.register_buffer("window", torch.hann_window(N_FFT))

    uses_f0 = False

    def forward(self, mel, f0=None):
        x = self.norm(self.embed(mel).transpose(1, 2)).transpose(1, 2)
        for b in self.blocks:
            x = b(x)
        x = self.head(self.final(x.transpose(1, 2))).transpose(1, 2)
        logmag, phase = x.chunk(2, dim=1)
        mag = torch.exp(logmag).clamp(max=100.0)
        stft = torch.complex(mag * torch.cos(phase), mag * torch.sin(phase))
        return torch.istft(stft, N_FFT, HOP, window=self.window, center=True)


class ResBlock(nn.Module):
    """HiFi-GAN's residual block type 1 (dilated convolutions, leaky ReLU)."""

    def __init__(self, ch, k, dilations=(1, 3, 5)):
        super().__init__()
        self.c1 = nn.ModuleList(weight_norm(nn.Conv1d(ch, ch, k, dilation=d, padding=d * (k - 1) // 2))
                                for d in dilations)
        self.c2 = nn.ModuleList(weight_norm(nn.Conv1d(ch, ch, k, padding=(k - 1) // 2)) for _ in dilations)

    def forward(self, x):
        for a, b in zip(self.c1, self.c2):
            x = x + b(F.leaky_relu(a(F.leaky_relu(x, 0.1)), 0.1))
        return x


def upsample(x, ups, mrf, added=None):
    """HiFi-GAN's trunk: each transposed convolution followed by the mean of its multi-receptive-field blocks;
    `added`, one signal per stage, is summed in after that stage's convolution (an NSF source)."""
    for i, (up, blocks) in enumerate(zip(ups, mrf)):
        x = up(F.leaky_relu(x, 0.1))
        if added is not None:
            x = x + added[i][..., :x.shape[-1]]
        x = sum(b(x) for b in blocks) / len(blocks)
    return x


class ISTFTNet(nn.Module):
    def __init__(self, ch=128, kernels=(3, 7, 11), post_fft=16):
        super().__init__()
        self.pre = weight_norm(nn.Conv1d(N_MELS, ch, 7, padding=3))
        self.ups = nn.ModuleList()
        self.mrf = nn.ModuleList()
        for i in range(2):
            c_in, c_out = ch // 2 ** i, ch // 2 ** (i + 1)
            self.ups.append(weight_norm(nn.ConvTranspose1d(c_in, c_out, 16, 8, padding=4)))
            self.mrf.append(nn.ModuleList(ResBlock(c_out, k) for k in kernels))
        self.post_fft = post_fft
        self.post = weight_norm(nn.Conv1d(ch // 4, post_fft + 2, 7, padding=3))
        self.register_buffer("window", torch.hann_window(post_fft))

    uses_f0 = False

    def forward(self, mel, f0=None):
        x = upsample(self.pre(mel), self.ups, self.mrf)
        x = self.post(F.leaky_relu(x))
        bins = self.post_fft // 2 + 1
        mag, phase = torch.exp(x[:, :bins]).clamp(max=100.0), torch.sin(x[:, bins:])
        stft = torch.complex(mag * torch.cos(np.pi * phase), mag * torch.sin(np.pi * phase))
        y = torch.istft(stft, self.post_fft, self.post_fft // 4, window=self.window, center=True)
        return y


class HiFiGAN(nn.Module):
    """HiFi-GAN V2 (narrow channels): transposed convolutions up to the sample rate (x8, x8, x2, x2)."""

    def __init__(self, ch=128, rates=(8, 8, 2, 2), kernels=(3, 7, 11)):
        super().__init__()
        self.pre = weight_norm(nn.Conv1d(N_MELS, ch, 7, padding=3))
        self.ups = nn.ModuleList()
        self.mrf = nn.ModuleList()
        for i, r in enumerate(rates):
            c_in, c_out = ch // 2 ** i, ch // 2 ** (i + 1)
            self.ups.append(weight_norm(nn.ConvTranspose1d(c_in, c_out, 2 * r, r, padding=r // 2)))
            self.mrf.append(nn.ModuleList(ResBlock(c_out, k) for k in kernels))
        self.post = weight_norm(nn.Conv1d(ch // 2 ** len(rates), 1, 7, padding=3))

    uses_f0 = False

    def forward(self, mel, f0=None):
        x = upsample(self.pre(mel), self.ups, self.mrf)
        return torch.tanh(self.post(F.leaky_relu(x))).squeeze(1)


class SineSource(nn.Module):
    """The harmonic excitation of neural source-filter models (Wang et al. 2019): harmonics 1..8 of F0 at
    the sample rate with a random start phase, merged by a linear layer; noise where unvoiced."""

    def __init__(self, harmonics=8):
        super().__init__()
        self.register_buffer("k", torch.arange(1, harmonics + 1, dtype=torch.float64))
        self.merge = nn.Linear(harmonics, 1)

    def forward(self, f0):
        f = F.interpolate(f0.unsqueeze(1), scale_factor=HOP, mode="nearest").squeeze(1).double()  # [B, T]
        voiced = (f > 0).float()
        freqs = f.unsqueeze(-1) * self.k  # [B, T, H]
        start = torch.rand(f.shape[0], 1, len(self.k), dtype=torch.float64)
        phase = (torch.cumsum(freqs / SR, dim=1) + start) % 1.0
        sines = (0.1 * torch.sin(2 * np.pi * phase) * (freqs < SR / 2)).float()
        noise_amp = (voiced * 0.003 + (1 - voiced) * 0.1 / 3).unsqueeze(-1)
        sines = sines * voiced.unsqueeze(-1) + noise_amp * torch.randn_like(sines)
        return torch.tanh(self.merge(sines)).transpose(1, 2)  # [B, 1, T]


class NSFHiFiGAN(HiFiGAN):
    """HiFi-GAN with the sine source added at every upsampling stage (the NSF-HiFiGAN of singing and
    voice-conversion systems): harmonics come from F0 from the first step instead of being learned."""

    uses_f0 = True

    def __init__(self, ch=128, rates=(8, 8, 2, 2), kernels=(3, 7, 11)):
        super().__init__(ch, rates, kernels)
        self.source = SineSource()
        self.inject = nn.ModuleList()
        for i in range(len(rates)):
            stride = int(np.prod(rates[i + 1:]))
            self.inject.append(nn.Conv1d(1, ch // 2 ** (i + 1), 2 * stride if stride > 1 else 1, stride,
                                         padding=stride // 2))

    def forward(self, mel, f0=None):
        src = self.source(f0)
        x = upsample(self.pre(mel), self.ups, self.mrf, [inject(src) for inject in self.inject])
        return torch.tanh(self.post(F.leaky_relu(x))).squeeze(1)


GENERATORS = {"vocos": Vocos, "istftnet": ISTFTNet, "hifigan": HiFiGAN, "nsf": NSFHiFiGAN}


class PeriodDiscriminator(nn.Module):
    def __init__(self, period, channels=(16, 64, 256, 256)):
        super().__init__()
        self.period = period
        chans = (1,) + channels
        self.convs = nn.ModuleList(
            weight_norm(nn.Conv2d(chans[i], chans[i + 1], (5, 1), (3, 1), padding=(2, 0))) for i in range(len(channels)))
        self.convs.append(weight_norm(nn.Conv2d(channels[-1], channels[-1], (5, 1), padding=(2, 0))))
        self.out = weight_norm(nn.Conv2d(channels[-1], 1, (3, 1), padding=(1, 0)))

    def forward(self, x):
        b, t = x.shape
        if t % self.period:
            x = F.pad(x, (0, self.period - t % self.period), mode="reflect")
        x = x.view(b, 1, -1, self.period)
        feats = []
        for c in self.convs:
            x = F.leaky_relu(c(x), 0.1)
            feats.append(x)
        x = self.out(x)
        feats.append(x)
        return x.flatten(1), feats


class ResolutionDiscriminator(nn.Module):
    def __init__(self, n_fft, hop, ch=16):
        super().__init__()
        self.n_fft, self.hop = n_fft, hop
        self.register_buffer("window", torch.hann_window(n_fft))
        self.convs = nn.ModuleList([
            weight_norm(nn.Conv2d(1, ch, (3, 9), padding=(1, 4))),
            weight_norm(nn.Conv2d(ch, ch, (3, 9), (2, 1), padding=(1, 4))),
            weight_norm(nn.Conv2d(ch, ch, (3, 9), (2, 1), padding=(1, 4))),
            weight_norm(nn.Conv2d(ch, ch, (3, 9), (2, 1), padding=(1, 4))),
            weight_norm(nn.Conv2d(ch, ch, (3, 3), padding=(1, 1)))])
        self.out = weight_norm(nn.Conv2d(ch, 1, (3, 3), padding=(1, 1)))

    def forward(self, x):
        stft = torch.stft(x, self.n_fft, self.hop, window=self.window, center=True, return_complex=True).abs()
        x = stft.unsqueeze(1)
        feats = []
        for c in self.convs:
            x = F.leaky_relu(c(x), 0.1)
            feats.append(x)
        x = self.out(x)
        feats.append(x)
        return x.flatten(1), feats


class Discriminators(nn.Module):
    def __init__(self):
        super().__init__()
        self.all = nn.ModuleList([PeriodDiscriminator(p) for p in (2, 3, 5, 7, 11)] +
                                 [ResolutionDiscriminator(n, h) for n, h in ((512, 128), (1024, 256), (256, 64))])

    def forward(self, x):
        return [d(x) for d in self.all]


def generator_from(checkpoint):
    ck = torch.load(checkpoint, map_location="cpu")
    g = GENERATORS[ck["arch"]]()
    g.load_state_dict(ck["generator"])
    g.eval()
    return g, ck
