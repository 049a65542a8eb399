#!/usr/bin/python3
"""Summarises a folder of the game's analytics files (events.jsonl and its rotated copies
events.jsonl.1, ...): sessions, play time, heartbeats and start-ups per day, as a table on
standard output and a PNG plot.

    tools/analytics_summary.py ~/.local/share/wrenchworks/analytics [--plot out.png]

(the system's python3: matplotlib comes from Debian's python3-matplotlib, see scripts/setup).
A session's play time runs from its first event to its last. A start-up is a session's
"af_login"; a heartbeat is a "timer" event. Lines that do not parse (the last line of a
file whose writer was killed mid-line) are counted and skipped.
"""
import argparse
import collections
import datetime
import json
import os
import sys


def read_events(folder):
    events, bad, files = [], 0, 0
    for name in sorted(os.listdir(folder)):
        if ".jsonl" not in name:
            continue
        files += 1
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            for line in f:
                try:
                    e = json.loads(line)
                    float(e["time"]), e["session"], e["name"]
                except (ValueError, KeyError, TypeError):
                    bad += 1
                    continue
                events.append(e)
    return events, bad, files


def summarise(events):
    sessions = collections.OrderedDict()
    for e in sorted(events, key=lambda e: e["time"]):
        s = sessions.setdefault(e["session"], {"first": e["time"], "last": e["time"],
                                               "heartbeats": 0, "startups": 0})
        s["last"] = e["time"]
        if e["name"] == "timer":
            s["heartbeats"] += 1
        elif e["name"] == "af_login":
            s["startups"] += 1
    per_day = collections.Counter()
    for s in sessions.values():
        day = datetime.datetime.fromtimestamp(s["first"], datetime.timezone.utc).date()
        per_day[day.isoformat()] += s["startups"]
    return sessions, per_day


def print_table(sessions, per_day, bad, files):
    out = sys.stdout
    out.write(f"{'session':<18}{'started (UTC)':<22}{'play time':>11}{'heartbeats':>12}\n")
    for sid, s in sessions.items():
        start = datetime.datetime.fromtimestamp(s["first"], datetime.timezone.utc)
        out.write(f"{sid:<18}{start:%Y-%m-%d %H:%M:%S}  {s['last'] - s['first']:>9.1f} s"
                  f"{s['heartbeats']:>12}\n")
    total = sum(s["last"] - s["first"] for s in sessions.values())
    beats = sum(s["heartbeats"] for s in sessions.values())
    out.write(f"\n{len(sessions)} sessions in {files} files, play time {total:.1f} s, "
              f"{beats} heartbeats, {bad} unreadable lines\n\n")
    out.write(f"{'day':<12}{'start-ups':>10}\n")
    for day in sorted(per_day):
        out.write(f"{day:<12}{per_day[day]:>10}\n")


def plot(sessions, per_day, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4))
    days = sorted(per_day)
    left.bar(days, [per_day[d] for d in days], color="#3b7dd8")
    left.set_title("Start-ups per day")
    left.set_ylabel("start-ups")
    left.tick_params(axis="x", labelrotation=45)
    left.yaxis.get_major_locator().set_params(integer=True)
    minutes = [(s["last"] - s["first"]) / 60 for s in sessions.values()]
    beats = [s["heartbeats"] for s in sessions.values()]
    right.scatter(minutes, beats, color="#d8663b")
    right.set_title("Sessions: play time and heartbeats")
    right.set_xlabel("play time (min)")
    right.set_ylabel("heartbeats")
    right.set_xlim(left=0, right=max(minutes) * 1.1 + 0.1)
    right.set_ylim(bottom=0, top=max(beats) * 1.1 + 1)
    fig.tight_layout()
    fig.savefig(path, dpi=100)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("folder")
    p.add_argument("--plot", default="analytics.png", help="where the PNG goes")
    a = p.parse_args()
    if not os.path.isdir(a.folder):
        sys.exit(f"analytics_summary: {a.folder} is not a folder")
    events, bad, files = read_events(a.folder)
    if not events:
        sys.exit(f"analytics_summary: no analytics events in {a.folder}")
    sessions, per_day = summarise(events)
    print_table(sessions, per_day, bad, files)
    plot(sessions, per_day, a.plot)
    print(f"plot: {a.plot}")


if __name__ == "__main__":
    main()
