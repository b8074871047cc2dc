#!/usr/bin/python3
"""The report's verdicts on the alarm's stream: within 5 ms of its due
instant either side. A stream before it is an alarm that rang early and
misses the target as surely as a late one. Run by ctest (bench_report); the
benchmarks themselves are run by hand."""

import unittest

from desk.report import countdown_target, specified_second_target, specified_target


def countdown(*figures):
    """A run whose countdowns gave these stream − due figures (ms)."""
    return {"runs": [{"stream": 1, "to_first_paint": 100.0, "to_stream": 100.0 + f}
                     for f in figures]}


def specified(*figures):
    """A run whose 指定 alarms gave these stream − the tick's due instant
    figures (ms)."""
    return {"specified": [{"vs_predicted": f} for f in figures]}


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

    def test_the_second_entered_to_the_stream_within_20_ms(self):
        for latencies, verdict in (((4.0, 20.0), "met"), ((6.0, 20.1), "**missed**"),
                                   ((-0.1,), "**missed**")):
            with self.subTest(latencies=latencies):
                cell = specified_second_target(
                    {"specified": [{"latency": v} for v in latencies]})
                self.assertTrue(cell.endswith(f"ms: {verdict}"), cell)

    def test_no_figure_no_verdict(self):
        self.assertEqual(countdown_target({"runs": [{"stream": None}]}), "–")
        self.assertEqual(specified_target({}), "–")
        self.assertEqual(specified_second_target({"specified": [{"latency": None}]}), "–")


if __name__ == "__main__":
    unittest.main()
