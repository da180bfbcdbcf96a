"""The shipped detector: Kestrivo's normalised window, scaled to a speech level the frozen AASIST encoder
knows, its 160-value hidden vector, and a new back end fitted here on real and synthetic speech."""
import os

import numpy as np
import torch
import torch.nn as nn

from aasist_model import load_aasist
from common import ROOT

# Kestrivo hands over windows of zero mean and unit variance (do_normalize); the encoder was trained on
# raw signals around -26 dBFS, so the window is brought to that level inside the graph.
INPUT_SCALE = 0.05
# The authors' PyTorch weights and settings, kept in the repository beside the exported model (MIT).
WEIGHTS = os.path.join(ROOT, "..", "models", "aasist", "weights")


def load_encoder(name="AASIST"):
    return load_aasist(os.path.join(WEIGHTS, f"{name}.pth"), os.path.join(WEIGHTS, f"{name}.conf"))


class BackEnd(nn.Module):
    """Standardise the embedding, then a linear layer or a one-hidden-layer MLP giving two logits
    (index 0 fake, index 1 real, as AASIST's own output)."""

    def __init__(self, dim, hidden=0):
        super().__init__()
        self.register_buffer("mean", torch.zeros(dim))
        self.register_buffer("scale", torch.ones(dim))
        self.net = (nn.Linear(dim, 2) if hidden == 0 else
                    nn.Sequential(nn.Linear(dim, hidden), nn.ReLU(), nn.Linear(hidden, 2)))

    def forward(self, e):
        return self.net((e - self.mean) * self.scale)


class Detector(nn.Module):
    def __init__(self, encoder, back_end):
        super().__init__()
        self.encoder = encoder
        self.back_end = back_end

    def forward(self, waveform):
        hidden, _ = self.encoder(waveform * INPUT_SCALE)
        return self.back_end(hidden)
