#!/usr/bin/python3
"""Seeded synthetic data sets of several channels, in the trainer's layout
(channels separated by ' : '), for measuring trees and forests on them:

  scripts/make_channels.py vowels FOLDER [SEED]
      12 channels, 9 classes, series of 7 to 29 points (every channel of a
      series as long), 30 training and 40 test series per class. Each class
      has a smooth prototype per channel (a level and a few slow cosines);
      a series is its class's prototypes, stretched to its length with a
      random warp of time, a random shift of level and scale per channel,
      and noise. The sizes follow the archive's JapaneseVowels.
  scripts/make_channels.py one-signal FOLDER [SEED]
      10 channels of 60 points of noise, 2 classes, 50 training and 100 test
      series per class; a series of class 2 holds a bump of 8 points (up
      then down) at a random place in channel 3 only.

Writes FOLDER/NAME_TRAIN.txt and FOLDER/NAME_TEST.txt (labels from 1)."""
import os
import sys

import numpy as np


def vowels(rng):
    classes, channels = 9, 12
    # A prototype per class and channel: its level, and the amplitudes and
    # phases of cosines of 1 to 3 periods over the series.
    levels = rng.normal(0, 1.0, (classes, channels))
    amplitude = rng.normal(0, 1.0, (classes, channels, 3))
    phase = rng.uniform(0, 2 * np.pi, (classes, channels, 3))

    def series(cls):
        n = int(rng.integers(7, 30))
        # A monotone warp of [0, 1]: time runs a little faster or slower.
        knots = np.cumsum(rng.uniform(0.6, 1.4, 5))
        t = np.interp(np.linspace(0, 1, n), np.linspace(0, 1, 5), (knots - knots[0]) / (knots[-1] - knots[0]))
        out = []
        for c in range(channels):
            shape = sum(
                amplitude[cls, c, k] * np.cos(2 * np.pi * (k + 1) * t / 2 + phase[cls, c, k])
                for k in range(3)
            )
            scale = rng.uniform(0.8, 1.25)
            shift = rng.normal(0, 0.3)
            out.append(levels[cls, c] + shift + scale * shape + rng.normal(0, 0.35, n))
        return out

    def part(per_class):
        rows = [(cls + 1, series(cls)) for cls in range(classes) for _ in range(per_class)]
        order = rng.permutation(len(rows))
        return [rows[i] for i in order]

    return part(30), part(40)


def one_signal(rng):
    channels, length = 10, 60

    def series(label):
        out = [rng.normal(0, 1, length) for _ in range(channels)]
        if label == 2:
            at = int(rng.integers(3, length - 11))
            out[3][at : at + 4] += 4
            out[3][at + 4 : at + 8] -= 4
        return out

    def part(per_class):
        return [(1 + i % 2, series(1 + i % 2)) for i in range(2 * per_class)]

    return part(50), part(100)


def write(path, rows):
    with open(path, "w") as f:
        for label, channels in rows:
            f.write(
                str(label) + " " + " : ".join(" ".join(repr(float(v)) for v in c) for c in channels)
                + "\n"
            )


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("vowels", "one-signal"):
        sys.exit(__doc__)
    name, folder = sys.argv[1], sys.argv[2]
    rng = np.random.default_rng(int(sys.argv[3]) if len(sys.argv) == 4 else 1)
    train, test = (vowels if name == "vowels" else one_signal)(rng)
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, f"{name}_TRAIN.txt"), train)
    write(os.path.join(folder, f"{name}_TEST.txt"), test)
    print(f"{name}: {len(train)} training and {len(test)} test series in {folder}")


if __name__ == "__main__":
    main()
