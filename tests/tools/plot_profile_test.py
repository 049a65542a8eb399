"""The profile plot tool on a small profile written here, on broken ones, and without matplotlib."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                    "plot_profile.py")
sys.path.insert(0, os.path.dirname(TOOL))
import plot_profile  # noqa: E402

HEADER = ("frame,time_s,input_ms,physics_ms,update_ms,navigation_ms,routines_ms,animation_ms,"
          "late_update_ms,end_ms,render_ms,wall_ms,cpu_ms\n")


def frames_csv(seconds=3, render=10.0):
    rows = [HEADER]
    for i in range(1, seconds * 60 + 1):
        rows.append(f"{i},{i / 60:.6f},0.01,0.2,0.1,0.05,0.02,0,0.01,0.01,{render},{render + 1},"
                    f"{4 * render}\n")
    return "".join(rows)


# Two credits, then a purchase of 25 and one of 5.
BOOKINGS = "time,amount,balance\n0.5,30,30\n1.0,30,60\n1.5,-25,35\n2.5,-5,30\n"


class PlotProfileTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ww_plot_")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, frames=None, bookings=BOOKINGS):
        with open(os.path.join(self.dir, "frames.csv"), "w") as f:
            f.write(frames_csv() if frames is None else frames)
        with open(os.path.join(self.dir, "bookings.csv"), "w") as f:
            f.write(bookings)

    def run_tool(self, *args, prelude=""):
        code = (prelude + "import runpy, sys; sys.argv = sys.argv[1:]; "
                "runpy.run_path(sys.argv[0], run_name='__main__')")
        return subprocess.run([sys.executable, "-c", code, TOOL, self.dir, *args],
                              capture_output=True, text=True, timeout=60)

    def test_the_plot_is_a_png_with_labelled_axes_and_the_purchases_marked(self):
        self.write()
        r = self.run_tool()
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(self.dir, "profile.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        frames, bookings = plot_profile.read_profile(self.dir)
        # Sixty frames a simulated second, the frame that ends on a second counted in it.
        seconds = plot_profile.per_second(frames)
        self.assertEqual([s for s, _, _ in seconds], [0.5, 1.5, 2.5])
        for _, phases, cpu_ms in seconds:
            self.assertAlmostEqual(phases[-1], 10.0)
            self.assertAlmostEqual(phases[2], 0.1 + 0.02 + 0.01)
            self.assertAlmostEqual(cpu_ms, 40.0)
        fig = plot_profile.draw(frames, bookings)
        money, cost = fig.axes
        self.assertEqual(money.get_xlabel(), "simulated time (s)")
        self.assertEqual(money.get_ylabel(), "balance (money)")
        self.assertEqual(cost.get_xlabel(), "simulated time (s)")
        self.assertIn("time per frame (ms)", cost.get_ylabel())
        self.assertEqual(cost.lines[0].get_ydata().tolist(), [40.0, 40.0, 40.0])
        # Each purchase at the balance it was bought from.
        marks = money.collections[0].get_offsets().tolist()
        self.assertEqual(marks, [[1.5, 60.0], [2.5, 35.0]])
        # Animation costs nothing here, so it is left out.
        labels = [t.get_text() for t in cost.get_legend().get_texts()]
        self.assertIn("render", labels)
        self.assertIn("physics", labels)
        self.assertNotIn("animation", labels)
        self.assertIn("process CPU, all threads", labels)
        self.assertEqual(len(cost.collections), len(plot_profile.PHASES) - 1)

    def test_a_profile_without_bookings_plots_a_flat_balance(self):
        self.write(bookings="time,amount,balance\n")
        frames, bookings = plot_profile.read_profile(self.dir)
        self.assertEqual(plot_profile.balance_steps(frames, bookings), ([0.0, 3.0], [0.0, 0.0]))

    def test_broken_profiles_are_named_with_their_line(self):
        cases = [
            ("missing column", HEADER.replace("physics_ms,", "") + "1,0.1,0,0,0,0,0,0,0,0,0,0\n",
             BOOKINGS, "frames.csv: no column physics_ms"),
            ("not a number", HEADER + "1,0.1,0,zero,0,0,0,0,0,0,0,0,0\n", BOOKINGS,
             "frames.csv:2: not a row of numbers"),
            ("short row", frames_csv(1) + "61,1.01,0,0\n", BOOKINGS,
             "frames.csv:62: not a row of numbers"),
            ("no frames", HEADER, BOOKINGS, "frames.csv: no frames"),
            ("bad booking", frames_csv(1), "time,amount,balance\n1,x,2\n",
             "bookings.csv:2: not a row of numbers"),
        ]
        for name, frames, bookings, message in cases:
            with self.subTest(name):
                self.write(frames, bookings)
                r = self.run_tool()
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "profile.png")))

    def test_a_missing_folder_is_named(self):
        os.rmdir(self.dir)
        r = self.run_tool()
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("frames.csv: No such file or directory", r.stderr)
        os.mkdir(self.dir)

    def test_without_matplotlib_it_says_so_and_leaves_the_csv_files(self):
        self.write()
        r = self.run_tool(prelude="import sys; sys.modules['matplotlib'] = None; ")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("matplotlib is not installed", r.stderr)
        self.assertIn("python3-matplotlib", r.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["bookings.csv", "frames.csv"])


if __name__ == "__main__":
    unittest.main()
