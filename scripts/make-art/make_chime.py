"""Writes the completion sound: a two-tone chime, PCM mono 22050 Hz 16-bit, 23040 samples
(46080 bytes of samples, 46124 bytes with the RIFF header).

Two bell-like notes (a rising fifth, A5 then E6), each a fundamental with two soft partials,
a 6 ms raised-cosine attack and an exponential decay. The tail fades to exact silence so the
sound never ends on a click, and the mix is scaled to a peak well under full scale.
"""

import math
import struct
import sys
import wave

RATE = 22050
SAMPLES = 23040
PEAK = 0.62 * 32767

# (start in seconds, frequency in Hz, level, decay time constant in seconds)
NOTES = ((0.0, 880.0, 1.0, 0.28), (0.17, 1318.51, 0.9, 0.34))
# (frequency ratio, level, decay factor relative to the note's) of each partial.
PARTIALS = ((1.0, 1.0, 1.0), (2.0, 0.28, 0.6), (3.01, 0.08, 0.4))
ATTACK = 0.006
FADE = 0.12


def note_value(t, freq, level, tau):
    if t < 0:
        return 0.0
    env = level * math.exp(-t / tau)
    if t < ATTACK:
        env *= 0.5 - 0.5 * math.cos(math.pi * t / ATTACK)
    return env * sum(
        amp * math.exp(-t / (tau * decay)) * math.sin(2 * math.pi * freq * ratio * t)
        for ratio, amp, decay in PARTIALS
    )


def samples():
    raw = []
    for i in range(SAMPLES):
        t = i / RATE
        raw.append(sum(note_value(t - start, f, lvl, tau) for start, f, lvl, tau in NOTES))
    fade_len = int(FADE * RATE)
    for k in range(fade_len):
        i = SAMPLES - fade_len + k
        raw[i] *= 0.5 + 0.5 * math.cos(math.pi * (k + 1) / fade_len)
    scale = PEAK / max(abs(v) for v in raw)
    return [int(round(v * scale)) for v in raw]


def main(path):
    data = samples()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack(f"<{len(data)}h", *data))


if __name__ == "__main__":
    main(sys.argv[1])
