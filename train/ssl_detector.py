"""The detector on the self-supervised encoder: the encoder cut after its last used layer, the mean and
standard deviation over time of the chosen hidden states, and a linear back end (standardisation folded
in) giving the logits [fake, real] that Kestrivo's softmax turns into P(fake)."""
import numpy as np
import torch
from torch import nn

from ssl_encoder import HIDDEN, load_encoder


class SslDetector(nn.Module):
    def __init__(self, encoder, states, weight, bias):
        """states: indices of hidden states (0: projected features, k: after layer k); weight: the back
        end's weights over [state][mean | std][HIDDEN], bias: its offset (the fake logit)."""
        super().__init__()
        self.encoder = encoder
        self.states = list(states)
        self.head = nn.Linear(len(self.states) * 2 * HIDDEN, 1)
        with torch.no_grad():
            self.head.weight.copy_(torch.as_tensor(np.asarray(weight, dtype=np.float32)).reshape(1, -1))
            self.head.bias.fill_(float(bias))

    def forward(self, waveform):
        hidden = self.encoder(waveform, output_hidden_states=True).hidden_states
        pooled = []
        for s in self.states:
            h = hidden[s]
            mean = h.mean(dim=1)
            std = torch.sqrt(((h - mean.unsqueeze(1)) ** 2).mean(dim=1))
            pooled += [mean, std]
        fake = self.head(torch.cat(pooled, dim=1))
        return torch.cat([fake, torch.zeros_like(fake)], dim=1)


def build(back_end, encoder_dir=None):
    """back_end: the dict fit_ssl_backend.py saves (states, weight, bias, threshold...)."""
    encoder = load_encoder(encoder_dir, layers=max(back_end["states"]))
    return SslDetector(encoder, back_end["states"], back_end["weight"], back_end["bias"]).eval()
