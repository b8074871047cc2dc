#!/usr/bin/python3
"""The report's verdicts on the alarm's stream: within 5 ms of its due
instant either side. A stream before it is an alarm that rang early and
misses the target as surely as a late one. Run by ctest (bench_report); the
benchmarks themselves are run by hand."""

import unittest

from desk.report import countdown_target, specified_target


def countdown(*figures):
    """A run whose countdowns gave these stream − due figures (ms)."""
    return {"runs": [{"stream": 1, "to_first_paint": 100.0, "to_stream": 100.0 + f}
                     for f in figures]}


def specified(*figures):
    return {"specified": [{"to_first_paint": 100.0, "vs_predicted": 100.0 + f}
                          for f in figures]}


class StreamWithinFiveMs(unittest.TestCase):
    CASES = [
        ((0.4, 2.9), "met"),
        ((5.0, -5.0), "met"),
        ((0.4, 5.1), "**missed**"),
        ((0.4, -5.1), "**missed**"),
        ((-400.0,), "**missed**"),
    ]

    def test_each_run_judged_both_ways(self):
        for target, run in ((countdown_target, countdown), (specified_target, specified)):
            for figures, verdict in self.CASES:
                with self.subTest(target=target.__name__, figures=figures):
                    cell = target(run(*figures))
                    self.assertTrue(cell.endswith(f"ms: {verdict}"), cell)

    def test_no_figure_no_verdict(self):
        self.assertEqual(countdown_target({"runs": [{"stream": None}]}), "–")
        self.assertEqual(specified_target({}), "–")


if __name__ == "__main__":
    unittest.main()
