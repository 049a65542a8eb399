"""The sound script with Python's standard library alone: the clips it makes are the committed
ones, byte for byte, and each is a short 16-bit mono clip at 22,050 Hz."""
import filecmp
import os
import subprocess
import sys
import tempfile
import unittest
import wave

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOOL = os.path.join(ROOT, "tools", "make_sounds.py")
SOUNDS = os.path.join(ROOT, "content", "sounds")


class MakeSounds(unittest.TestCase):
    def test_makes_the_committed_clips(self):
        with tempfile.TemporaryDirectory() as out:
            # -I: no site packages, so nothing beyond the standard library is found.
            subprocess.run([sys.executable, "-I", TOOL, out], check=True, capture_output=True)
            made = sorted(os.listdir(out))
            self.assertEqual(made, sorted(os.listdir(SOUNDS)))
            total = 0
            for name in made:
                path = os.path.join(out, name)
                self.assertTrue(filecmp.cmp(path, os.path.join(SOUNDS, name), shallow=False),
                                f"{name} differs from the committed clip; rerun tools/make_sounds.py")
                with wave.open(path) as w:
                    self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()),
                                     (1, 2, 22050), name)
                    self.assertLess(w.getnframes() / 22050, 1.0, name)
                total += os.path.getsize(path)
            self.assertLess(total, 300 * 1024)


if __name__ == "__main__":
    unittest.main()
