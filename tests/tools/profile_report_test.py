"""The benchmark report on a small folder of summaries written here."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                    "profile_report.py")


def summary(first_frame, load=(2.0, 1.0, 0.5)):
    stats = {"mean_ms": 20.0, "p99_ms": 30.0, "max_ms": 90.0}
    return {
        "frames": 60,
        "wall_per_frame": stats,
        "cpu_per_frame": {"mean_ms": 80.0, "p99_ms": 95.0, "max_ms": 200.0},
        "span": {"wall_s": 1.2, "cpu_s": 4.8, "load_average_start": list(load),
                 "load_average_end": [3.0, 1.0, 0.5]},
        "startup": [
            {"stage": "content loaded", "from_s": 0.05, "at_s": 0.1, "took_s": 0.05, "count": 1},
            {"stage": "a stage named at more length than most", "from_s": 0.05, "at_s": 0.2,
             "took_s": 0.15, "count": 1},
            {"stage": "first frame drawn", "from_s": 0.1, "at_s": first_frame, "took_s": 0.1,
             "count": 1},
        ],
        "cpu_to_first_frame_s": first_frame * 2,
        "peak_memory_mb": 100.0,
    }


class ProfileReportTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ww_report_")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, name, s):
        os.makedirs(os.path.join(self.dir, name))
        with open(os.path.join(self.dir, name, "summary.json"), "w") as f:
            json.dump(s, f)

    def report(self):
        return subprocess.run([sys.executable, TOOL, self.dir], capture_output=True, text=True,
                              timeout=60)

    def test_runs_and_starts_are_reported_warm_first_with_medians(self):
        self.put("offscreen", summary(0.3))
        for i, t in enumerate([0.9, 0.3, 0.4], 1):
            self.put(f"start/warm-{i}", summary(t))
        self.put("start/cold-1", summary(1.5, load=(7.5, 1, 1)))
        r = self.report()
        self.assertEqual(r.returncode, 0, r.stderr)
        run = next(line for line in r.stdout.splitlines() if line.startswith("offscreen"))
        self.assertEqual(run.split(), ["offscreen", "60", "20.00", "ms", "30.00", "ms", "90", "ms",
                                       "80.00", "ms", "95.00", "ms", "4.0x", "2.0", "->", "3.0",
                                       "100.0", "MB"])
        lines = r.stdout.splitlines()
        head = next(line for line in lines if line.startswith("stage"))
        self.assertLess(head.index("warm"), head.index("cold"))
        # Every stage's figures stand in the column of their kind, however long its name.
        for line in lines[lines.index(head) + 1:]:
            if not line.strip() or line.startswith("load average"):
                break
            self.assertEqual(line[head.index("warm") - 1], " ", line)
            self.assertRegex(line[head.index("warm"):], r"^\d", line)
        drawn = next(line for line in lines if line.startswith("first frame drawn"))
        self.assertIn("0.400 s (0.300-0.900)", drawn)
        self.assertIn("1.500 s", drawn)
        self.assertIn("load average of the cold starts: 7.5-7.5", r.stdout)

    def test_an_older_summary_is_named(self):
        s = summary(0.3)
        del s["cpu_per_frame"]
        self.put("headless", s)
        r = self.report()
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("headless/summary.json: no cpu_per_frame", r.stderr)

    def test_a_folder_without_profiles_is_an_error(self):
        r = self.report()
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("no profiles", r.stderr)


if __name__ == "__main__":
    unittest.main()
