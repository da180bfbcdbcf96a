"""Neural concealment: a signal sent through Opus (SILK, 16 kHz) with packets lost on the way, the lost
ones rebuilt by libopus 1.5's deep packet-loss concealment, a neural vocoder (FARGAN) driven by features
that a network predicts from the speech before the gap. Where a packet was lost the signal is generated
by a network trained on large speech corpora, in the speaker's own voice and words.

Debian 12's libopus (1.3) has no neural concealment; train/setup.sh builds Debian 13's opus source
package (1.5, BSD-3-Clause, its networks' weights included) into a folder of its own. Deep concealment
runs when the decoder's complexity is 5 or more; the same decode at complexity 0 (the classic
concealment) is the check that it ran. make_copysyn.py's method `opus_plc` calls `conceal`.
"""
import ctypes
import functools
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import SR  # noqa: E402

FRAME = 320  # 20 ms at 16 kHz
OPUS_APPLICATION_VOIP = 2048
OPUS_SET_BITRATE_REQUEST = 4002
OPUS_SET_COMPLEXITY_REQUEST = 4010
OPUS_SET_SIGNAL_REQUEST = 4024
OPUS_SIGNAL_VOICE = 3001


class Opus:
    """The few libopus calls this needs, each encoder and decoder freed when the call that made it ends."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.opus_get_version_string.restype = ctypes.c_char_p
        version = self.lib.opus_get_version_string().decode()
        if not version.startswith("libopus 1.") or int(version.split(".")[1].split("-")[0]) < 5:
            sys.exit(f"{path} is {version}: neural concealment needs libopus 1.5 or later")
        for f in ("opus_encoder_create", "opus_decoder_create"):
            getattr(self.lib, f).restype = ctypes.c_void_p
        self.lib.opus_encode.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16), ctypes.c_int,
                                         ctypes.c_void_p, ctypes.c_int32]
        self.lib.opus_decode.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32,
                                         ctypes.POINTER(ctypes.c_int16), ctypes.c_int, ctypes.c_int]
        self.lib.opus_encoder_destroy.argtypes = [ctypes.c_void_p]
        self.lib.opus_decoder_destroy.argtypes = [ctypes.c_void_p]

    def transmit(self, pcm, bitrate, lost, complexity):
        """int16 signal -> the decoded int16 signal, packets marked in `lost` concealed."""
        err = ctypes.c_int()
        enc = self.lib.opus_encoder_create(SR, 1, OPUS_APPLICATION_VOIP, ctypes.byref(err))
        if err.value:
            raise RuntimeError(f"opus_encoder_create: error {err.value}")
        dec = self.lib.opus_decoder_create(SR, 1, ctypes.byref(err))
        if err.value:
            self.lib.opus_encoder_destroy(enc)
            raise RuntimeError(f"opus_decoder_create: error {err.value}")
        try:
            self.lib.opus_encoder_ctl(ctypes.c_void_p(enc), OPUS_SET_BITRATE_REQUEST, ctypes.c_int(bitrate))
            self.lib.opus_encoder_ctl(ctypes.c_void_p(enc), OPUS_SET_SIGNAL_REQUEST, ctypes.c_int(OPUS_SIGNAL_VOICE))
            if self.lib.opus_decoder_ctl(ctypes.c_void_p(dec), OPUS_SET_COMPLEXITY_REQUEST, ctypes.c_int(complexity)):
                raise RuntimeError("this libopus has no decoder complexity, so no neural concealment")
            packet = (ctypes.c_ubyte * 1500)()
            frame_out = (ctypes.c_int16 * FRAME)()
            out = []
            for k, is_lost in enumerate(lost):
                frame_in = np.ascontiguousarray(pcm[k * FRAME:(k + 1) * FRAME], dtype=np.int16)
                n = self.lib.opus_encode(enc, frame_in.ctypes.data_as(ctypes.POINTER(ctypes.c_int16)), FRAME,
                                         packet, len(packet))
                if n < 0:
                    raise RuntimeError(f"opus_encode: error {n}")
                m = self.lib.opus_decode(dec, None if is_lost else packet, 0 if is_lost else n, frame_out, FRAME, 0)
                if m != FRAME:
                    raise RuntimeError(f"opus_decode: error {m}")
                out.append(np.frombuffer(frame_out, dtype=np.int16).copy())
            return np.concatenate(out)
        finally:
            self.lib.opus_encoder_destroy(enc)
            self.lib.opus_decoder_destroy(dec)


def loss_pattern(frames, rng):
    """Bursts of one to three lost packets, a burst starting at a packet with a drawn chance of 15-30%
    (a fifth to a third of the packets lost); the first second always arrives, so the concealment has
    speech to continue from."""
    rate = rng.uniform(0.3, 0.6)
    lost = [False] * frames
    k = 50
    while k < frames:
        if rng.random() < rate / 2:
            burst = rng.randint(1, 3)
            for j in range(k, min(frames, k + burst)):
                lost[j] = True
            k += burst + 1
        else:
            k += 1
    return lost


LIBOPUS = os.environ.get("KESTRIVO_LIBOPUS", "/opt/kestrivo-train/opus/lib/libopus.so.0")


@functools.lru_cache(maxsize=1)
def library():
    """The library, once it has shown that it conceals with its network: on two seconds of noise with
    every other packet lost, complexity 10 must decode otherwise than complexity 0."""
    opus = Opus(LIBOPUS)
    probe = (np.random.default_rng(0).standard_normal(2 * SR) * 3000).astype(np.int16)
    lost = [k % 2 == 1 for k in range(len(probe) // FRAME)]
    if np.array_equal(opus.transmit(probe, 24000, lost, 10), opus.transmit(probe, 24000, lost, 0)):
        sys.exit(f"{LIBOPUS}: complexity 10 conceals as complexity 0 does: no neural concealment")
    return opus


def conceal(pcm, rng):
    """int16 signal -> the same through Opus at a drawn bit rate (12-32 kb/s), packets lost as
    loss_pattern draws them and concealed by the network."""
    bitrate = rng.choice([12000, 16000, 20000, 24000, 32000])
    return library().transmit(pcm, bitrate, loss_pattern(len(pcm) // FRAME, rng), 10)
