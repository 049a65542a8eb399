#!/usr/bin/python3
"""Prints the report of a bench/run-game folder: for each run its wall time per frame beside the
process's CPU per frame summed over its threads and the load average at the run's start and end;
then the start-up timeline of the warm and the cold starts, stage by stage.

    tools/profile_report.py build/bench-game [--plot startup.png]

A run is a subfolder holding a summary.json (headless/, offscreen/); a start is a profile in
start/ named warm-N or cold-N (warm shown first). Start-up figures are medians over the starts of each kind, with
their range. --plot draws the timelines (matplotlib: Debian's python3-matplotlib).
"""
import argparse
import json
import os
import statistics
import sys

NAME = "profile_report"


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except OSError as e:
        sys.exit(f"{NAME}: {path}: {e.strerror}")
    except ValueError as e:
        sys.exit(f"{NAME}: {path}: not JSON ({e})")


def field(summary, path, *keys):
    value = summary
    for k in keys:
        if not isinstance(value, dict) or k not in value:
            sys.exit(f"{NAME}: {path}: no {'.'.join(keys)} (written by an older game?)")
        value = value[k]
    return value


def load_text(avg):
    return "unknown" if not avg else f"{avg[0]:.1f}"


def runs(folder):
    out = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name, "summary.json")
        if os.path.isfile(path):
            out.append((name, path, load(path)))
    return out


def starts(folder):
    """{kind: [(path, summary)]} for the profiles in folder/start."""
    out = {}
    start = os.path.join(folder, "start")
    if not os.path.isdir(start):
        return out
    names = sorted(os.listdir(start), key=lambda n: (n.split("-")[0] != "warm", n))
    for name in names:
        path = os.path.join(start, name, "summary.json")
        if os.path.isfile(path) and "-" in name:
            out.setdefault(name.split("-")[0], []).append((path, load(path)))
    return out


def print_runs(found, out):
    out.write("Frames: wall time per frame beside the process's CPU time per frame summed over "
              "all its threads, and the 1-minute load average at the run's first and last frame\n\n")
    heads = ["run", "frames", "wall mean", "p99", "max", "CPU mean", "p99", "CPU/wall", "load",
             "peak memory"]
    rows = []
    for name, path, s in found:
        wall = field(s, path, "wall_per_frame")
        cpu = field(s, path, "cpu_per_frame")
        span = field(s, path, "span")
        ratio = span["cpu_s"] / span["wall_s"] if span["wall_s"] > 0 else 0
        rows.append([name, str(s["frames"]), f"{wall['mean_ms']:.2f} ms", f"{wall['p99_ms']:.2f} ms",
                     f"{wall['max_ms']:.0f} ms", f"{cpu['mean_ms']:.2f} ms",
                     f"{cpu['p99_ms']:.2f} ms", f"{ratio:.1f}x",
                     f"{load_text(span['load_average_start'])} -> "
                     f"{load_text(span['load_average_end'])}",
                     f"{s['peak_memory_mb']:.1f} MB" if "peak_memory_mb" in s else "-"])
    widths = [max(len(r[i]) for r in rows + [heads]) for i in range(len(heads))]
    for r in [heads] + rows:
        out.write(r[0].ljust(widths[0]) + "".join("  " + c.rjust(w) for c, w in
                                                   zip(r[1:], widths[1:])) + "\n")
    out.write("\n")


def stage_table(kinds):
    """[(stage, {kind: [at_s of each start]})] in the order of the first kind's first start."""
    order, times = [], {}
    for kind, profiles in kinds.items():
        for path, s in profiles:
            for st in field(s, path, "startup"):
                if st["stage"] not in times:
                    order.append(st["stage"])
                    times[st["stage"]] = {}
                times[st["stage"]].setdefault(kind, []).append(st["at_s"])
    return [(stage, times[stage]) for stage in order]


def spread(values):
    if not values:
        return "-"
    med = statistics.median(values)
    if len(values) == 1:
        return f"{med:.3f} s"
    return f"{med:.3f} s ({min(values):.3f}-{max(values):.3f})"


def print_starts(kinds, out):
    names = list(kinds)
    out.write("Start-up: seconds from process start to the end of each stage, median (range) of "
              + ", ".join(f"{len(kinds[k])} {k}" for k in names) + " starts\n\n")
    table = stage_table(kinds)
    labels = [stage for stage, _ in table] + ["CPU to the first frame", "peak memory"]
    first = max(len(label) for label in labels + ["stage"]) + 2
    out.write("stage".ljust(first) + "".join(f"{k:<28}" for k in names) + "\n")
    for stage, by_kind in table:
        out.write(stage.ljust(first) + "".join(f"{spread(by_kind.get(k, [])):<28}" for k in names)
                  + "\n")
    for label, key in (("CPU to the first frame", "cpu_to_first_frame_s"), ("peak memory", "peak_memory_mb")):
        unit = "MB" if key == "peak_memory_mb" else "s"
        row = []
        for k in names:
            values = [s.get(key, 0) for _, s in kinds[k]]
            row.append(f"{statistics.median(values):.3f} {unit}" if values else "-")
        out.write(label.ljust(first) + "".join(f"{r:<28}" for r in row) + "\n")
    for k in names:
        loads = [s["span"]["load_average_start"] for _, s in kinds[k] if s.get("span")]
        loads = [a[0] for a in loads if a]
        if loads:
            out.write(f"load average of the {k} starts: {min(loads):.1f}-{max(loads):.1f}\n")
    out.write("\n")


def plot_starts(kinds, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    table = stage_table(kinds)
    fig, ax = plt.subplots(figsize=(9, 0.5 + 0.45 * len(table) * len(kinds)))
    colours = ["#3b7dd8", "#d8663b", "#55a868", "#8172b2"]
    labels, y = [], 0
    for stage, _ in reversed(table):
        for i, (kind, profiles) in reversed(list(enumerate(kinds.items()))):
            spans = [st for _, s in profiles for st in s["startup"] if st["stage"] == stage]
            if spans:
                begin = statistics.median(st["from_s"] for st in spans)
                end = statistics.median(st["at_s"] for st in spans)
                ax.barh(y, end - begin, left=begin, color=colours[i % len(colours)],
                        label=kind if stage == table[-1][0] else None)
                ax.text(end, y, f" {end:.2f} s", va="center", fontsize="small")
            labels.append(f"{stage} ({kind})")
            y += 1
    ax.set_yticks(range(len(labels)), labels)
    ax.set_xlim(0, ax.get_xlim()[1] * 1.1)
    ax.set_xlabel("time since process start (s)")
    ax.set_title("Start-up timeline (median of the starts)")
    ax.grid(axis="x", alpha=0.3)
    ax.legend(loc="upper right")
    fig.tight_layout()
    fig.savefig(path, dpi=100)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("folder", help="a bench/run-game folder")
    p.add_argument("--plot", help="draw the start-up timelines into this PNG")
    a = p.parse_args(argv)
    if not os.path.isdir(a.folder):
        sys.exit(f"{NAME}: {a.folder} is not a folder")
    found, kinds = runs(a.folder), starts(a.folder)
    if not found and not kinds:
        sys.exit(f"{NAME}: no profiles (summary.json) in {a.folder}")
    if found:
        print_runs(found, sys.stdout)
    if kinds:
        print_starts(kinds, sys.stdout)
    if a.plot and kinds:
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            sys.exit(f"{NAME}: matplotlib is not installed (Debian's python3-matplotlib; "
                     "scripts/setup installs it): no timeline plot drawn")
        plot_starts(kinds, a.plot)
        print(f"plot: {a.plot}")


if __name__ == "__main__":
    main()
