#!/usr/bin/env python3
"""Synthesises the game's sound effects into content/sounds/ (16-bit mono 22,050 Hz WAV).

Every clip is built from a few sine partials, square waves and seeded noise under short
envelopes, so the files come out the same on every run. Needs Python's standard library only.
    tools/make_sounds.py [folder]
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 22050
PEAK = 0.6  # of full scale: a few clips at once stay clear of clipping in the mixer


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def tone(freq, seconds, decay, partials=((1, 1.0),), glide=1.0, attack=0.004):
    """A note of `freq` Hz whose pitch moves by `glide` over its length, fading by `decay`/s."""
    n = int(seconds * RATE)
    out = []
    phase = [0.0] * len(partials)
    for i in range(n):
        t = i / RATE
        f = freq * glide ** (t / seconds)
        env = min(1.0, t / attack) * math.exp(-decay * t)
        v = 0.0
        for k, (mult, amp) in enumerate(partials):
            phase[k] += 2 * math.pi * f * mult / RATE
            v += amp * math.sin(phase[k])
        out.append(v * env)
    return out


def square(freq, seconds, decay, duty=0.5):
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        v = 1.0 if (t * freq) % 1.0 < duty else -1.0
        out.append(v * min(1.0, t / 0.003) * math.exp(-decay * t))
    return out


def noise(seconds, decay, seed, smooth=0.0, rise=1.0):
    """Seeded white noise through a one-pole low-pass (`smooth` 0: none, near 1: dull)."""
    rng = random.Random(seed)
    n = int(seconds * RATE)
    out, last = [], 0.0
    for i in range(n):
        t = i / RATE
        a = smooth ** (rise ** (t / seconds)) if smooth > 0 else 0.0
        last = a * last + (1 - a) * rng.uniform(-1, 1)
        out.append(last * min(1.0, t / 0.002) * math.exp(-decay * t))
    return out


def mix(*parts):
    """Each part is (start seconds, samples, gain)."""
    end = max(int(s * RATE) + len(x) for s, x, _ in parts)
    out = [0.0] * end
    for start, samples, gain in parts:
        at = int(start * RATE)
        for i, v in enumerate(samples):
            out[at + i] += v * gain
    return out


def normalised(samples, peak=PEAK):
    top = max(abs(v) for v in samples) or 1.0
    # A few milliseconds of fade at the end, so no clip stops on a click.
    fade = int(0.004 * RATE)
    out = [v * peak / top for v in samples]
    for i in range(min(fade, len(out))):
        out[-1 - i] *= i / fade
    return out


def note(name):
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    return 440.0 * 2 ** ((names[name[0]] + 12 * (int(name[1:]) - 4)) / 12)


BELL = ((1, 1.0), (2.76, 0.35), (5.4, 0.12))


def pick():  # a short pop: a falling sine with a breath of noise
    return mix((0, tone(880, 0.09, 40, glide=0.45), 1.0), (0, noise(0.02, 200, 1), 0.25))


def hand():  # a clunk on the car and a ratchet's three clicks
    clunk = mix((0, tone(110, 0.16, 28, ((1, 1.0), (2.3, 0.4)), glide=0.7), 1.0),
                (0, noise(0.05, 90, 2, smooth=0.6), 0.5))
    clicks = [(0.07 + 0.045 * k, noise(0.02, 260, 3 + k, smooth=0.2), 0.45) for k in range(3)]
    return mix((0, clunk, 1.0), *clicks)


def coin():  # a bright clink: two bell partials, the second a little later
    return mix((0, tone(note("E6"), 0.2, 18, BELL), 1.0),
               (0.035, tone(note("B6"), 0.17, 20, BELL), 0.8))


def buy():  # a purchase chime: two notes up
    return mix((0, tone(note("C6"), 0.25, 10, BELL), 1.0),
               (0.09, tone(note("G6"), 0.3, 9, BELL), 0.9))


def hire():  # a warmer three-note rise
    warm = ((1, 1.0), (2, 0.3), (3, 0.1))
    return mix(*[(0.075 * k, tone(note(n), 0.3, 9, warm), 1.0)
                 for k, n in enumerate(("G5", "B5", "D6"))])


def won():  # a fanfare: four notes up, the last one held, over a soft square
    notes = [("C5", 0.0), ("E5", 0.12), ("G5", 0.24), ("C6", 0.36)]
    parts = []
    for n, at in notes:
        last = n == "C6"
        length = 0.55 if last else 0.16
        parts.append((at, tone(note(n), length, 3 if last else 9, ((1, 1.0), (2, 0.4), (3, 0.2))), 1.0))
        parts.append((at, square(note(n) / 2, length, 6 if last else 14, duty=0.3), 0.12))
    return mix(*parts)


def swipe_right():  # a rising whoosh and a ding
    return mix((0, noise(0.16, 12, 10, smooth=0.93, rise=0.2), 0.7),
               (0.1, tone(note("A6"), 0.15, 22, BELL), 0.6))


def swipe_wrong():  # two low buzzes
    return mix((0, square(150, 0.1, 10), 1.0), (0.14, square(130, 0.12, 10), 1.0))


def dummy():  # a thump: a deep falling sine and a dull noise burst
    return mix((0, tone(90, 0.24, 16, glide=0.5), 1.0), (0, noise(0.08, 50, 20, smooth=0.85), 0.7))


CLIPS = {
    "pick": pick,
    "hand": hand,
    "coin": coin,
    "buy": buy,
    "hire": hire,
    "won": won,
    "swipe_right": swipe_right,
    "swipe_wrong": swipe_wrong,
    "dummy": dummy,
}


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", round(v * 32767)) for v in samples))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "content", "sounds")
    os.makedirs(folder, exist_ok=True)
    total = 0
    for name, make in CLIPS.items():
        path = os.path.join(folder, name + ".wav")
        write(path, normalised(make()))
        total += os.path.getsize(path)
    print(f"make_sounds: {len(CLIPS)} clips, {total // 1024} KB in {os.path.normpath(folder)}")


if __name__ == "__main__":
    main()
