#!/usr/bin/env python3
"""Draws bench/csv_run.py's chart: one panel per case, each tool's median wall time.

    csv_chart.py FIGURES.json  FIGURES: {"svg": PATH, "cases": [{"name", "tools": [...]}]}

Run with a Python that has matplotlib; the time axis is logarithmic, since the
tools differ by up to three orders of magnitude, and the whiskers are min..max.
"""

import json
import math
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)

COLOURS = {"natjoin": "#d95f02", "native": "#fdb863", "peer": "#7570b3"}


def main(argv):
    with open(argv[1]) as f:
        figures = json.load(f)
    cases = figures["cases"]
    columns = 2 if len(cases) > 1 else 1
    rows = math.ceil(len(cases) / columns)
    height = max(len(c["tools"]) for c in cases) * 0.32 + 1.2
    fig, axes = plt.subplots(rows, columns, figsize=(6.2 * columns, height * rows), squeeze=False)
    plt.rcParams["svg.hashsalt"] = "natjoin"  # the same figures give the same file
    for ax, case in zip(axes.flat, cases):
        tools = case["tools"][::-1]  # natjoin at the top
        medians = [t["median"] for t in tools]
        errors = [[t["median"] - t["min"] for t in tools], [t["max"] - t["median"] for t in tools]]
        ax.barh(range(len(tools)), medians, xerr=errors, capsize=2,
                color=[COLOURS.get(t["kind"], "#999999") for t in tools])
        ax.set_yticks(range(len(tools)), [t["name"] for t in tools], fontsize=8)
        ax.set_xscale("log")
        ax.set_title(case["name"], fontsize=10)
        ax.set_xlabel("median wall time, s (log scale)", fontsize=8)
        for i, tool in enumerate(tools):  # the figure right of the whisker
            ax.annotate(f"{tool['median']:.2f} s", (tool["max"], i), xytext=(5, 0),
                        textcoords="offset points", va="center", fontsize=7)
        ax.set_xlim(min(medians) / 2, max(t["max"] for t in tools) * 4)
    for ax in list(axes.flat)[len(cases):]:
        ax.set_visible(False)
    fig.tight_layout()
    fig.savefig(figures["svg"], metadata={"Date": None})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
