#!/usr/bin/env python3
"""Records the input of a new player who does what the hints say, from a fresh store until the
second room of the first level is open, as an input script for the game's tests:

    python3 tools/follow_hints.py build/default/app/wrenchworks tests/app/follow_the_hints.json

The player closes the help screen, fetches at the shelves the parts the cars show, bumps into
the cars, picks up the money, buys a bay at the free bays once the bay hint shows, and buys the
second room's station once the guide arrow shows, clearing the way to it first. Each step is decided from the state of a
headless run of the script so far, so the script replays exactly in the game (standard
library only).
"""
import json
import math
import os
import subprocess
import sys
import tempfile

CONTENT = os.path.join(os.path.dirname(__file__), "..", "content")
ROOM = "HUD(Clone) n: 0/Workshop A(Clone)/Area 0/Room 1/"
SECOND_ROOM = "HUD(Clone) n: 0/Workshop A(Clone)/Area 1/Room 2"
STEP = 12  # frames between decisions
CENTRE = (360, 640)
SHELF_ROW = (77.0, 78.6)  # z of the first room's shelf racks
GAPS = (-3.0, 3.0)  # x of the ways between them
CAR_ROWS = ((82.2, 85.9), (91.2, 94.9))  # z of the cars in the first room's two bay rows
FULL = 72  # drag in pixels at full speed: a tenth of the screen's width


def part_ids():
    ids = {}
    for name in os.listdir(os.path.join(CONTENT, "scene")):
        with open(os.path.join(CONTENT, "scene", name)) as f:
            for t in json.load(f).get("templates", []):
                for c in t.get("components", []):
                    if c.get("type") == "Item":
                        ids[t["name"]] = c.get("_id", 0)
    return ids


IDS = part_ids()


def part_of(path):
    return IDS.get(path.rsplit("/", 1)[-1].removesuffix("(Clone)"))


class State:
    def __init__(self, dump):
        self.objects = {}
        self.fields = {}
        for o in dump["objects"]:
            self.objects[o["path"]] = o
            for c in o["components"]:
                self.fields.setdefault(o["path"], {})[c["type"]] = c.get("fields", {})
        self.frame = dump["frame"]
        player = self.objects["Player"]
        self.pos = player["position"]
        self.carried = [part_of(p) for p in self.fields["Player"]["Ch"]["_item_S"] if p]
        self.balance = next(f["SCORE"]["_many"] for f in self.fields.values() if "SCORE" in f)
        self.help = self.objects["HUD(Clone) n: 0/Screens/Help Screen"]["active"]
        self.hints = {h: self.objects[ROOM + h]["active_self"]
                      for h in ("Hint Shelf", "Hint Car", "Hint Bay")}
        self.second_open = self.objects[SECOND_ROOM]["active_self"]
        self.bays, self.shelves, self.stations, self.money, self.clearings = [], [], [], [], []
        for path, f in self.fields.items():
            o = self.objects[path]
            if not o["active"]:
                continue
            if "Pit" in f and f["Pit"]["_Car"] and not f["Pit"]["_b_car_Move"]:
                car = self.objects[f["Pit"]["_Car"]]["position"]
                self.bays.append((car, [part_of(p) for p in f["Pit"]["_item_S"] if p]))
            if "Key" in f:
                if f["Key"].get("_pref_Item"):
                    pad = self.objects.get(path + "/Pad", o)["position"]
                    self.shelves.append((pad, IDS[f["Key"]["_pref_Item"]]))
                elif f["Key"].get("_b_use") is not True:
                    self.stations.append((o["position"], f["Key"]["_cena"], path))
            if "Many" in f:
                self.money.append(o["position"])
            if "Buy" in f and f["Buy"]["_ie_Name"] == "ie_Destroy":
                self.clearings.append((o["position"], f["Buy"]["_Cena"]))


def flat_distance(a, b):
    return math.hypot(a[0] - b[0], a[2] - b[2])


def route(a, b):
    """A point on the way from a to b that keeps clear of the first room's cars and shelves."""
    # Leaving a car's side: back out into the middle lane first.
    for lo, hi in CAR_ROWS:
        in_row = lo < a[2] < hi and 2.4 < abs(a[0]) < 7.6
        if in_row and not lo < b[2] < hi:
            return [math.copysign(2.0, a[0]), 0, a[2]]
    # Crossing the shelf row: through a gap between the racks.
    lo, hi = SHELF_ROW
    if (a[2] < hi) == (b[2] < hi) and (a[2] > lo) == (b[2] > lo):
        return None
    gap = min(GAPS, key=lambda g: abs(g - a[0]) + abs(g - b[0]))
    near = hi + 0.6 if a[2] > (lo + hi) / 2 else lo - 0.6
    beyond = lo - 0.6 if b[2] < lo else hi + 0.6
    inside = lo - 0.2 < a[2] < hi + 0.2
    if not inside and math.hypot(a[0] - gap, a[2] - near) > 0.4:
        return [gap, 0, near]
    return [gap, 0, beyond]


class Recorder:
    def __init__(self, game):
        self.game = game
        self.events = []
        self.frame = 0
        self.money_steps = 0
        self.money_pause = 0
        self.last = None
        self.stuck = 0
        self.car = None
        self.tmp = tempfile.mkdtemp(prefix="ww_follow_")

    def state(self):
        script = os.path.join(self.tmp, "script.json")
        dump = os.path.join(self.tmp, "state.json")
        prefs = os.path.join(self.tmp, "prefs.sqlite")
        if os.path.exists(prefs):
            os.remove(prefs)
        with open(script, "w") as f:
            json.dump(self.events, f)
        subprocess.run([self.game, "--headless", "--frames", str(self.frame + 1), "--script",
                        script, "--dump", dump, "--prefs", prefs, "--log-level", "error"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(dump) as f:
            return State(json.load(f))

    def tap(self):
        f = self.frame + 1
        self.events += [{"frame": f, "mouse": "down", "x": 360, "y": 200},
                        {"frame": f + 1, "mouse": "up", "x": 360, "y": 200}]
        self.frame += 4

    def wait(self, frames=STEP):
        self.frame += frames

    def walk(self, s, target, stop=0.3):
        """One step of running toward target; slows down near it."""
        via = route(s.pos, target)
        if via:
            target, stop = via, 0.3
        # Held up by something for a while: a step toward the middle lane.
        moved = self.last is None or flat_distance(self.last, s.pos) > 0.05
        self.last = s.pos
        if flat_distance(s.pos, target) > stop:
            self.stuck = 0 if moved else self.stuck + 1
        if self.stuck >= 5:
            self.stuck = 0
            target, stop = [0, 0, s.pos[2] - 1], 0
        dx, dz = target[0] - s.pos[0], target[2] - s.pos[2]
        d = math.hypot(dx, dz)
        if d <= stop:
            self.wait(4)
            return True
        k = FULL * min(1.0, max(0.35, d / 1.5)) / d
        f = self.frame + 1
        x, y = CENTRE
        self.events += [
            {"frame": f, "touch": "began", "id": 0, "x": x, "y": y},
            {"frame": f + 1, "touch": "moved", "id": 0, "x": round(x + dx * k, 2),
             "y": round(y + dz * k, 2)},
            {"frame": f + STEP - 2, "touch": "ended", "id": 0, "x": round(x + dx * k, 2),
             "y": round(y + dz * k, 2)}]
        self.frame += STEP
        return False


def decide(r, s):
    if s.help:
        r.tap()
        return
    # Money that cannot be reached (on a rack, under a car) is let be after a few seconds.
    near_money = [m for m in s.money if flat_distance(m, s.pos) < 7]
    if near_money and s.frame >= r.money_pause:
        r.money_steps += 1
        if r.money_steps > 15:
            r.money_steps, r.money_pause = 0, s.frame + 300
        r.walk(s, min(near_money, key=lambda m: flat_distance(m, s.pos)), stop=0.5)
        return
    r.money_steps = 0
    # The bay hint, and after the tutorial the guide arrow, send the player to a station.
    affordable = [st for st in s.stations if st[1] <= s.balance]
    if affordable and (s.hints["Hint Bay"] or not any(s.hints.values())):
        goal = min(affordable, key=lambda st: st[1])[0]
        # A zone that clears the way (the crates in the doorway) is stood on first.
        clear = [c for c in s.clearings if c[1] <= s.balance and c[0][2] < goal[2]]
        if clear:
            goal = clear[0][0]
        r.walk(s, goal, stop=0.2)
        return
    # The shelf hint and the car hint: fetch what a car shows, then bring it to that car.
    wanted = [(car, list(parts)) for car, parts in s.bays if parts]
    if not wanted:
        r.wait()
        return
    # Keep to one car until it is served, so that two cars' wants do not pull both ways.
    kept = [w for w in wanted if r.car and flat_distance(w[0], r.car) < 0.5]
    car, parts = kept[0] if kept else min(wanted, key=lambda w: flat_distance(w[0], s.pos))
    r.car = car
    missing = list(parts)
    for p in s.carried:
        if p in missing:
            missing.remove(p)
    useful = any(p in parts for p in s.carried)
    if useful and (not missing or len(s.carried) >= 6):
        r.walk(s, car, stop=0.5)
        return
    pad = min((sh for sh in s.shelves if sh[1] == missing[0]),
              key=lambda sh: flat_distance(sh[0], s.pos), default=None) if missing else None
    if pad is None:
        r.wait()
        return
    if r.walk(s, pad[0], stop=0.25):
        r.wait(STEP * 3)  # stand still while the ring fills


def main():
    game, out = sys.argv[1], sys.argv[2]
    r = Recorder(game)
    for _ in range(3000):
        s = r.state()
        if s.second_open:
            break
        if os.environ.get("FOLLOW_TRACE"):
            print(s.frame, [round(v, 1) for v in s.pos], s.balance, s.carried,
                  [h for h, on in s.hints.items() if on], [b[1] for b in s.bays], flush=True)
        decide(r, s)
    else:
        sys.exit("the second room did not open")
    # A key that does nothing marks the frame by which the room is open.
    r.events.append({"frame": s.frame, "key": "up", "name": "Space"})
    with open(out, "w") as f:
        json.dump(r.events, f)
        f.write("\n")
    print(f"{out}: {len(r.events)} events, the second room open at frame {s.frame}")


if __name__ == "__main__":
    main()
