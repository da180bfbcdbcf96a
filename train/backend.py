"""Fitting the back end on frozen-encoder features, file-level scoring, and the cross-validation that
gives held-out scores for the threshold and for model selection."""
import zlib

import numpy as np
import torch

from detector import BackEnd


class Features:
    """Per-window embeddings with their file's metadata (from features.py)."""

    def __init__(self, paths):
        """One or more features.py outputs (same columns), taken together."""
        emb, files, rows = [], [], []
        for path in paths.split(","):
            z = np.load(path, allow_pickle=True)
            emb.append(z["emb"].astype(np.float32))
            files.append(z["file_index"] + len(rows))
            head = list(z["head"])
            rows.extend(z["rows"].tolist())
        self.emb = np.concatenate(emb)
        self.file = np.concatenate(files)
        self.meta = {h: np.array([r[i] for r in rows]) for i, h in enumerate(head)}
        self.n_files = len(rows)
        self.is_fake = (self.meta["label"] == "fake")

    def file_scores(self, p_window):
        """File score = maximum over its windows, as Kestrivo aggregates."""
        out = np.full(self.n_files, -np.inf)
        np.maximum.at(out, self.file, p_window)
        return out


def file_weights(f, mask):
    """Each class weighs the same; inside a class each family weighs the same; inside a family each
    file the same (its windows share it), so long files and big families do not dominate."""
    w = np.zeros(f.n_files)
    for label in ("real", "fake"):
        cls = mask & (f.meta["label"] == label)
        fams = np.unique(f.meta["family"][cls])
        for fam in fams:
            m = cls & (f.meta["family"] == fam)
            w[m] = 1.0 / len(fams) / m.sum()
    return w


def fit(f, file_mask, hidden=0, weight_decay=1e-3, epochs=400, lr=1e-2, seed=0):
    torch.manual_seed(seed)
    win = file_mask[f.file]
    x = torch.tensor(f.emb[win])
    y = torch.tensor(np.where(f.is_fake[f.file[win]], 0, 1))  # index 0 fake, 1 real
    fw = file_weights(f, file_mask)
    counts = np.bincount(f.file[win], minlength=f.n_files)
    w = torch.tensor(fw[f.file[win]] / counts[f.file[win]], dtype=torch.float32)
    w = w / w.sum()
    model = BackEnd(x.shape[1], hidden)
    mean, std = x.mean(0), x.std(0) + 1e-4
    model.mean.copy_(mean)
    model.scale.copy_(1.0 / std)
    opt = torch.optim.AdamW(model.net.parameters(), lr=lr, weight_decay=weight_decay)
    for _ in range(epochs):
        opt.zero_grad()
        loss = (torch.nn.functional.cross_entropy(model(x), y, reduction="none") * w).sum()
        loss.backward()
        opt.step()
    model.eval()
    return model


def p_fake(model, emb):
    with torch.no_grad():
        return torch.softmax(model(torch.tensor(emb)).double(), -1)[:, 0].numpy()


def fold_of(group, k):
    return zlib.crc32(str(group).encode()) % k


def cross_val(f, base_mask, cfg, k=5, leave_out_family=("espeak_ng", "mbrola", "festival", "flite", "pico")):
    """Held-out file scores for every file of base_mask: real speech and copy-synthesis by speaker
    folds (a speaker's real and vocoded utterances leave together); each TTS engine by leaving that
    engine out. Returns an array with NaN for files not in base_mask."""
    scores = np.full(f.n_files, np.nan)
    spk = f.meta["group"]
    fam = f.meta["family"]
    tts = np.isin(fam, leave_out_family)
    folds = np.array([fold_of(s, k) for s in spk])
    for i in range(k):
        held = base_mask & ~tts & (folds == i)
        model = fit(f, base_mask & ~held, **cfg)
        s = f.file_scores(p_fake(model, f.emb))
        scores[held] = s[held]
    for e in leave_out_family:
        held = base_mask & (fam == e)
        if held.sum() == 0:
            continue
        model = fit(f, base_mask & ~held, **cfg)
        s = f.file_scores(p_fake(model, f.emb))
        scores[held] = s[held]
    return scores
