"""File-level detection figures with bootstrap intervals."""
import numpy as np


def eer(real, fake):
    """Equal error rate of scores where higher means fake. Interpolated at the crossing of the
    false-alarm and miss curves over all distinct thresholds."""
    real, fake = np.asarray(real, float), np.asarray(fake, float)
    if len(real) == 0 or len(fake) == 0:
        return float("nan")
    thr = np.unique(np.concatenate([real, fake, [np.inf]]))
    fa = 1.0 - np.searchsorted(np.sort(real), thr, side="left") / len(real)  # share of real >= t
    miss = np.searchsorted(np.sort(fake), thr, side="left") / len(fake)  # share of fake < t
    i = np.argmax(fa - miss <= 0)  # first threshold where false alarms no longer exceed misses
    if i == 0:
        return float((fa[0] + miss[0]) / 2)
    # linear interpolation between thresholds i-1 and i
    d0, d1 = fa[i - 1] - miss[i - 1], fa[i] - miss[i]
    w = d0 / (d0 - d1) if d0 != d1 else 0.5
    return float((fa[i - 1] + w * (fa[i] - fa[i - 1]) + miss[i - 1] + w * (miss[i] - miss[i - 1])) / 2)


def rates(real, fake, thr):
    real, fake = np.asarray(real, float), np.asarray(fake, float)
    fa = float((real >= thr).mean()) if len(real) else float("nan")
    miss = float((fake < thr).mean()) if len(fake) else float("nan")
    return fa, miss


def bootstrap(real, fake, thr, n=2000, seed=0, base=None):
    """95% intervals of EER, false-alarm and miss rates, resampling files within each class. With `base`,
    the same files' (real, fake) scores from another run, the intervals are of the change from `base` to
    these scores, both drawn with the same files."""
    rng = np.random.default_rng(seed)
    real, fake = np.asarray(real, float), np.asarray(fake, float)
    if base is not None:
        base = [np.asarray(b, float) for b in base]
    out = {"eer": [], "fa": [], "miss": []}
    for _ in range(n):
        i = rng.integers(0, len(real), len(real)) if len(real) else np.arange(0)
        j = rng.integers(0, len(fake), len(fake)) if len(fake) else np.arange(0)
        fig = figures(real[i], fake[j], thr)
        if base is not None:
            fig -= figures(base[0][i], base[1][j], thr)
        for k, v in zip(out, fig):
            out[k].append(v)
    return {k: (float(np.nanpercentile(v, 2.5)), float(np.nanpercentile(v, 97.5))) for k, v in out.items()}


def figures(real, fake, thr):
    """EER, false-alarm and miss rates at `thr`, as an array."""
    return np.array([eer(real, fake), *rates(real, fake, thr)])


def threshold_for_fa(real, target):
    """The lowest threshold whose false-alarm rate on `real` is at most `target`."""
    s = np.sort(np.asarray(real, float))
    k = int(np.floor(target * len(s)))  # files allowed at or above the threshold
    if k <= 0:
        return float(np.nextafter(s[-1], np.inf))
    return float(np.nextafter(s[len(s) - k - 1], np.inf)) if len(s) - k - 1 >= 0 else float(s[0])
