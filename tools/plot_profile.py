#!/usr/bin/python3
"""Draws a game profile's plots from the CSV files the game's --profile writes: the balance over
simulated time with every purchase marked, and beside it the frame's cost by phase over the same
time with the process's CPU time per frame summed over its threads.

    tools/plot_profile.py build/bench-game/offscreen [--out plot.png]

(the system's python3: matplotlib comes from Debian's python3-matplotlib, see scripts/setup).
The plot goes to profile.png in the profile's folder unless --out says otherwise. A purchase is
a booking that takes money. Phase costs are means over each simulated second.
"""
import argparse
import csv
import os
import sys

NAME = "plot_profile"
FRAME_COLUMNS = ["time_s", "input_ms", "physics_ms", "update_ms", "navigation_ms", "routines_ms",
                 "animation_ms", "late_update_ms", "end_ms", "render_ms", "cpu_ms"]
BOOKING_COLUMNS = ["time", "amount", "balance"]
# Phases as the plot stacks them, bottom first: (label, frames.csv columns summed).
PHASES = [
    ("physics", ["physics_ms"]),
    ("navigation", ["navigation_ms"]),
    ("game updates and routines", ["update_ms", "routines_ms", "late_update_ms"]),
    ("animation", ["animation_ms"]),
    ("input and end of frame", ["input_ms", "end_ms"]),
    ("render", ["render_ms"]),
]


class BadProfile(Exception):
    pass


def read_table(path, columns):
    """The rows of a CSV file as dicts of floats; BadProfile names the file and line at fault."""
    try:
        with open(path, newline="", encoding="utf-8") as f:
            reader = csv.DictReader(f)
            missing = [c for c in columns if c not in (reader.fieldnames or [])]
            if missing:
                raise BadProfile(f"{path}: no column {', '.join(missing)} in its first line")
            rows = []
            for row in reader:
                try:
                    rows.append({c: float(row[c]) for c in columns})
                except (TypeError, ValueError):
                    raise BadProfile(f"{path}:{reader.line_num}: not a row of numbers") from None
            return rows
    except OSError as e:
        raise BadProfile(f"{path}: {e.strerror}") from None


def read_profile(folder):
    frames = read_table(os.path.join(folder, "frames.csv"), FRAME_COLUMNS)
    if not frames:
        raise BadProfile(f"{os.path.join(folder, 'frames.csv')}: no frames")
    bookings = read_table(os.path.join(folder, "bookings.csv"), BOOKING_COLUMNS)
    return frames, bookings


def per_second(frames):
    """(second, phase means, CPU mean) for each simulated second that has frames."""
    bins = {}
    for f in frames:
        bins.setdefault(int(f["time_s"] - 1e-9), []).append(f)
    out = []
    for second in sorted(bins):
        rows = bins[second]
        phases = [sum(sum(r[c] for c in cols) for r in rows) / len(rows) for _, cols in PHASES]
        out.append((second + 0.5, phases, sum(r["cpu_ms"] for r in rows) / len(rows)))
    return out


def balance_steps(frames, bookings):
    """The balance as steps from the run's start to its end: (times, balances)."""
    opening = bookings[0]["balance"] - bookings[0]["amount"] if bookings else 0.0
    times, values = [0.0], [opening]
    for b in bookings:
        times.append(b["time"])
        values.append(b["balance"])
    times.append(max(frames[-1]["time_s"], times[-1]))
    values.append(values[-1])
    return times, values


def draw(frames, bookings, title=""):
    """The figure: the balance on the left, the frame's cost by phase on the right."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (money, cost) = plt.subplots(1, 2, figsize=(14, 4.5))
    times, values = balance_steps(frames, bookings)
    money.step(times, values, where="post", color="#3b7dd8", label="balance")
    buys = [b for b in bookings if b["amount"] < 0]
    money.scatter([b["time"] for b in buys], [b["balance"] - b["amount"] for b in buys],
                  marker="v", color="#d8453b", zorder=3, s=16,
                  label=f"purchases ({len(buys)})")
    money.set_title("Balance")
    money.set_xlabel("simulated time (s)")
    money.set_ylabel("balance (money)")
    money.set_xlim(0, times[-1])
    money.set_ylim(bottom=0)
    money.grid(alpha=0.3)
    money.legend(loc="upper left")

    seconds = per_second(frames)
    xs = [s for s, _, _ in seconds]
    shown = [i for i, _ in enumerate(PHASES) if any(p[i] > 0 for _, p, _ in seconds)]
    cost.stackplot(xs, [[p[i] for _, p, _ in seconds] for i in shown],
                   labels=[PHASES[i][0] for i in shown], alpha=0.85)
    cost.plot(xs, [c for _, _, c in seconds], color="black", linewidth=1,
              label="process CPU, all threads")
    cost.set_title("Frame cost by phase (mean per simulated second)")
    cost.set_xlabel("simulated time (s)")
    cost.set_ylabel("time per frame (ms): wall by phase, CPU")
    cost.set_xlim(0, times[-1])
    cost.set_ylim(bottom=0)
    cost.grid(alpha=0.3)
    cost.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize="small")
    if title:
        fig.suptitle(title)
    fig.tight_layout()
    return fig


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("folder", help="a profile folder (frames.csv and bookings.csv)")
    p.add_argument("--out", help="where the PNG goes (default: profile.png in the folder)")
    p.add_argument("--title", default="", help="a title over both plots")
    a = p.parse_args(argv)
    try:
        frames, bookings = read_profile(a.folder)
    except BadProfile as e:
        sys.exit(f"{NAME}: {e}")
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        sys.exit(f"{NAME}: matplotlib is not installed (Debian's python3-matplotlib; scripts/setup "
                 f"installs it): no plot drawn, the CSV files in {a.folder} are all there is")
    out = a.out or os.path.join(a.folder, "profile.png")
    draw(frames, bookings, a.title).savefig(out, dpi=100)
    print(f"plot: {out}")


if __name__ == "__main__":
    main()
