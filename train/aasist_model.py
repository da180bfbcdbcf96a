"""AASIST (Jung et al., ICASSP 2022) written from the paper, laid out so that the authors'
published state dicts (AASIST.pth, AASIST-L.pth, MIT) load into it unchanged.

Only inference is needed here (the encoder stays frozen), so dropout layers are kept for the
state-dict layout but the module is always used in eval mode.
"""
import math

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F


def sinc_band_pass(out_channels, kernel_size, sample_rate=16000):
    """The fixed mel-spaced sinc band-pass filters of AASIST's first layer (not learned, so not in
    the state dict): band edges equally spaced on the mel scale over 0..8 kHz, Hamming windowed."""
    if kernel_size % 2 == 0:
        kernel_size += 1
    to_mel = lambda hz: 2595 * np.log10(1 + hz / 700)
    to_hz = lambda mel: 700 * (10 ** (mel / 2595) - 1)
    f = int(sample_rate / 2) * np.linspace(0, 1, 257)
    fmel = to_mel(f)
    edges = to_hz(np.linspace(fmel.min(), fmel.max(), out_channels + 1))
    hsupp = torch.arange(-(kernel_size - 1) / 2, (kernel_size - 1) / 2 + 1)
    bank = torch.zeros(out_channels, kernel_size)
    window = torch.tensor(np.hamming(kernel_size), dtype=torch.float32)
    for i in range(out_channels):
        lo, hi = edges[i], edges[i + 1]
        h_hi = (2 * hi / sample_rate) * np.sinc(2 * hi * hsupp.numpy() / sample_rate)
        h_lo = (2 * lo / sample_rate) * np.sinc(2 * lo * hsupp.numpy() / sample_rate)
        bank[i] = window * torch.tensor(h_hi - h_lo, dtype=torch.float32)
    return bank.view(out_channels, 1, kernel_size)


class GraphAttentionLayer(nn.Module):
    def __init__(self, in_dim, out_dim, temperature=1.0):
        super().__init__()
        self.att_proj = nn.Linear(in_dim, out_dim)
        self.att_weight = nn.Parameter(torch.empty(out_dim, 1))
        self.proj_with_att = nn.Linear(in_dim, out_dim)
        self.proj_without_att = nn.Linear(in_dim, out_dim)
        self.bn = nn.BatchNorm1d(out_dim)
        self.input_drop = nn.Dropout(p=0.2)
        self.act = nn.SELU()
        self.temp = temperature

    def forward(self, x):
        x = self.input_drop(x)
        n = x.size(1)
        pair = x.unsqueeze(2).expand(-1, -1, n, -1)
        att = torch.tanh(self.att_proj(pair * pair.transpose(1, 2)))
        att = F.softmax(torch.matmul(att, self.att_weight) / self.temp, dim=-2)
        x = self.proj_with_att(torch.matmul(att.squeeze(-1), x)) + self.proj_without_att(x)
        shape = x.size()
        x = self.bn(x.reshape(-1, shape[-1])).reshape(shape)
        return self.act(x)


class HtrgGraphAttentionLayer(nn.Module):
    """Heterogeneous graph attention over spectral and temporal nodes plus a stack (master) node."""

    def __init__(self, in_dim, out_dim, temperature=1.0):
        super().__init__()
        self.proj_type1 = nn.Linear(in_dim, in_dim)
        self.proj_type2 = nn.Linear(in_dim, in_dim)
        self.att_proj = nn.Linear(in_dim, out_dim)
        self.att_projM = nn.Linear(in_dim, out_dim)
        self.att_weight11 = nn.Parameter(torch.empty(out_dim, 1))
        self.att_weight22 = nn.Parameter(torch.empty(out_dim, 1))
        self.att_weight12 = nn.Parameter(torch.empty(out_dim, 1))
        self.att_weightM = nn.Parameter(torch.empty(out_dim, 1))
        self.proj_with_att = nn.Linear(in_dim, out_dim)
        self.proj_without_att = nn.Linear(in_dim, out_dim)
        self.proj_with_attM = nn.Linear(in_dim, out_dim)
        self.proj_without_attM = nn.Linear(in_dim, out_dim)
        self.bn = nn.BatchNorm1d(out_dim)
        self.input_drop = nn.Dropout(p=0.2)
        self.act = nn.SELU()
        self.temp = temperature

    def forward(self, x1, x2, master):
        n1, n2 = x1.size(1), x2.size(1)
        x = torch.cat([self.proj_type1(x1), self.proj_type2(x2)], dim=1)
        x = self.input_drop(x)
        n = n1 + n2
        pair = x.unsqueeze(2).expand(-1, -1, n, -1)
        att = torch.tanh(self.att_proj(pair * pair.transpose(1, 2)))
        # One attention weight vector per block: within type 1, within type 2, across types.
        a11 = torch.matmul(att[:, :n1, :n1, :], self.att_weight11)
        a22 = torch.matmul(att[:, n1:, n1:, :], self.att_weight22)
        a12 = torch.matmul(att[:, :n1, n1:, :], self.att_weight12)
        a21 = torch.matmul(att[:, n1:, :n1, :], self.att_weight12)
        att = torch.cat([torch.cat([a11, a12], dim=2), torch.cat([a21, a22], dim=2)], dim=1)
        att = F.softmax(att / self.temp, dim=-2)
        # Master node update reads the nodes before they are projected.
        attm = torch.tanh(self.att_projM(x * master))
        attm = F.softmax(torch.matmul(attm, self.att_weightM) / self.temp, dim=-2)
        master = (self.proj_with_attM(torch.matmul(attm.squeeze(-1).unsqueeze(1), x))
                  + self.proj_without_attM(master))
        x = self.proj_with_att(torch.matmul(att.squeeze(-1), x)) + self.proj_without_att(x)
        shape = x.size()
        x = self.act(self.bn(x.reshape(-1, shape[-1])).reshape(shape))
        return x.narrow(1, 0, n1), x.narrow(1, n1, n2), master


class GraphPool(nn.Module):
    def __init__(self, k, in_dim, p):
        super().__init__()
        self.k = k
        self.sigmoid = nn.Sigmoid()
        self.proj = nn.Linear(in_dim, 1)
        self.drop = nn.Dropout(p=p) if p > 0 else nn.Identity()

    def forward(self, h):
        scores = self.sigmoid(self.proj(self.drop(h)))
        n_keep = max(int(h.size(1) * self.k), 1)
        _, idx = torch.topk(scores, n_keep, dim=1)
        idx = idx.expand(-1, -1, h.size(2))
        return torch.gather(h * scores, 1, idx)


class ResidualBlock(nn.Module):
    def __init__(self, nb_filts, first=False):
        super().__init__()
        self.first = first
        if not first:
            self.bn1 = nn.BatchNorm2d(nb_filts[0])
        self.conv1 = nn.Conv2d(nb_filts[0], nb_filts[1], kernel_size=(2, 3), padding=(1, 1), stride=1)
        self.selu = nn.SELU()
        self.bn2 = nn.BatchNorm2d(nb_filts[1])
        self.conv2 = nn.Conv2d(nb_filts[1], nb_filts[1], kernel_size=(2, 3), padding=(0, 1), stride=1)
        self.downsample = nb_filts[0] != nb_filts[1]
        if self.downsample:
            self.conv_downsample = nn.Conv2d(nb_filts[0], nb_filts[1], padding=(0, 1), kernel_size=(1, 3), stride=1)
        self.mp = nn.MaxPool2d((1, 3))

    def forward(self, x):
        # As trained by the authors: the first convolution reads the block's input directly (the
        # pre-activation path of bn1 is computed but not used), so the weights expect exactly that.
        out = self.conv1(x)
        out = self.selu(self.bn2(out))
        out = self.conv2(out)
        identity = self.conv_downsample(x) if self.downsample else x
        return self.mp(out + identity)


class AASIST(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        filts = cfg["filts"]
        gat_dims = cfg["gat_dims"]
        pool_ratios = cfg["pool_ratios"]
        temps = cfg["temperatures"]
        self.register_buffer("sinc_filters", sinc_band_pass(filts[0], cfg["first_conv"]), persistent=False)
        self.first_bn = nn.BatchNorm2d(num_features=1)
        self.selu = nn.SELU()
        self.encoder = nn.Sequential(
            nn.Sequential(ResidualBlock(filts[1], first=True)),
            nn.Sequential(ResidualBlock(filts[2])),
            nn.Sequential(ResidualBlock(filts[3])),
            nn.Sequential(ResidualBlock(filts[4])),
            nn.Sequential(ResidualBlock(filts[4])),
            nn.Sequential(ResidualBlock(filts[4])))
        self.pos_S = nn.Parameter(torch.zeros(1, 23, filts[-1][-1]))
        self.master1 = nn.Parameter(torch.zeros(1, 1, gat_dims[0]))
        self.master2 = nn.Parameter(torch.zeros(1, 1, gat_dims[0]))
        self.GAT_layer_S = GraphAttentionLayer(filts[-1][-1], gat_dims[0], temps[0])
        self.GAT_layer_T = GraphAttentionLayer(filts[-1][-1], gat_dims[0], temps[1])
        self.HtrgGAT_layer_ST11 = HtrgGraphAttentionLayer(gat_dims[0], gat_dims[1], temps[2])
        self.HtrgGAT_layer_ST12 = HtrgGraphAttentionLayer(gat_dims[1], gat_dims[1], temps[2])
        self.HtrgGAT_layer_ST21 = HtrgGraphAttentionLayer(gat_dims[0], gat_dims[1], temps[2])
        self.HtrgGAT_layer_ST22 = HtrgGraphAttentionLayer(gat_dims[1], gat_dims[1], temps[2])
        self.pool_S = GraphPool(pool_ratios[0], gat_dims[0], 0.3)
        self.pool_T = GraphPool(pool_ratios[1], gat_dims[0], 0.3)
        self.pool_hS1 = GraphPool(pool_ratios[2], gat_dims[1], 0.3)
        self.pool_hT1 = GraphPool(pool_ratios[2], gat_dims[1], 0.3)
        self.pool_hS2 = GraphPool(pool_ratios[2], gat_dims[1], 0.3)
        self.pool_hT2 = GraphPool(pool_ratios[2], gat_dims[1], 0.3)
        self.out_layer = nn.Linear(5 * gat_dims[1], 2)

    def _branch(self, out_T, out_S, master, first, second, pool_S, pool_T):
        t1, s1, m1 = first(out_T, out_S, master)
        s1, t1 = pool_S(s1), pool_T(t1)
        t_aug, s_aug, m_aug = second(t1, s1, m1)
        return t1 + t_aug, s1 + s_aug, m1 + m_aug

    def forward(self, x):
        """x: [batch, samples] raw 16 kHz signal. Returns (embedding [batch, 160], logits [batch, 2])."""
        x = F.conv1d(x.unsqueeze(1), self.sinc_filters)
        x = F.max_pool2d(torch.abs(x.unsqueeze(1)), (3, 3))
        x = self.selu(self.first_bn(x))
        e = self.encoder(x)
        e_S, _ = torch.max(torch.abs(e), dim=3)
        out_S = self.pool_S(self.GAT_layer_S(e_S.transpose(1, 2) + self.pos_S))
        e_T, _ = torch.max(torch.abs(e), dim=2)
        out_T = self.pool_T(self.GAT_layer_T(e_T.transpose(1, 2)))
        t1, s1, m1 = self._branch(out_T, out_S, self.master1, self.HtrgGAT_layer_ST11,
                                  self.HtrgGAT_layer_ST12, self.pool_hS1, self.pool_hT1)
        t2, s2, m2 = self._branch(out_T, out_S, self.master2, self.HtrgGAT_layer_ST21,
                                  self.HtrgGAT_layer_ST22, self.pool_hS2, self.pool_hT2)
        out_T = torch.max(t1, t2)
        out_S = torch.max(s1, s2)
        master = torch.max(m1, m2)
        hidden = torch.cat([torch.max(torch.abs(out_T), dim=1)[0], torch.mean(out_T, dim=1),
                            torch.max(torch.abs(out_S), dim=1)[0], torch.mean(out_S, dim=1),
                            master.squeeze(1)], dim=1)
        return hidden, self.out_layer(hidden)


def load_aasist(weights_path, conf_path):
    import json
    with open(conf_path) as f:
        cfg = json.load(f)["model_config"]
    model = AASIST(cfg)
    state = torch.load(weights_path, map_location="cpu")
    model.load_state_dict(state, strict=True)
    model.eval()
    return model
