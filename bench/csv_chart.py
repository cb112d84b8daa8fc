#!/usr/bin/env python3
"""Draws bench/csv_run.py's chart: one panel per case, each tool's median wall time.

    csv_chart.py FIGURES.json  FIGURES: {"svg": PATH, "cases": [{"name", "tools": [...]}]}
    csv_chart.py --stream FIGURES.json   the streamed first table's chart: per case, a row
                                         of two panels, wall time and peak RSS ("rss" of each
                                         tool, bytes), with FIGURES' "rss_limit" drawn in

Run with a Python that has matplotlib; the time axis is logarithmic, since the
tools differ by up to three orders of magnitude, and the whiskers are min..max.
The streamed first table's axes are linear: its tools are within a few times.
"""

import json
import math
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)

COLOURS = {"natjoin": "#d95f02", "native": "#fdb863", "peer": "#7570b3"}


def stream_chart(figures):
    cases = figures["cases"]
    height = max(len(c["tools"]) for c in cases) * 0.32 + 1.3
    fig, axes = plt.subplots(len(cases), 2, figsize=(12.4, height * len(cases)), squeeze=False)
    plt.rcParams["svg.hashsalt"] = "natjoin"
    for (time_ax, rss_ax), case in zip(axes, cases):
        tools = case["tools"][::-1]
        names = [t["name"] for t in tools]
        colours = [COLOURS.get(t["kind"], "#999999") for t in tools]
        medians = [t["median"] for t in tools]
        errors = [[t["median"] - t["min"] for t in tools], [t["max"] - t["median"] for t in tools]]
        time_ax.barh(range(len(tools)), medians, xerr=errors, capsize=2, color=colours)
        time_ax.set_yticks(range(len(tools)), names, fontsize=8)
        time_ax.set_title(f"{case['name']}: wall time", fontsize=10)
        time_ax.set_xlabel("median wall time, s (whiskers min..max)", fontsize=8)
        for i, tool in enumerate(tools):
            time_ax.annotate(f"{tool['median']:.2f} s", (tool["max"], i), xytext=(5, 0),
                             textcoords="offset points", va="center", fontsize=7)
        time_ax.set_xlim(0, max(t["max"] for t in tools) * 1.25)
        rss = [t["rss"] / 2**20 for t in tools]
        rss_ax.barh(range(len(tools)), rss, color=colours)
        rss_ax.set_yticks(range(len(tools)), names, fontsize=8)
        rss_ax.set_xscale("log")
        limit = figures["rss_limit"] / 2**20
        rss_ax.axvline(limit, color="#1b9e77", linestyle="--", linewidth=1,
                       label=f"target: at most {limit:.0f} MiB")
        rss_ax.legend(loc="center right", fontsize=7)
        for i, value in enumerate(rss):
            rss_ax.annotate(f"{value:.0f} MiB", (value, i), xytext=(5, 0),
                            textcoords="offset points", va="center", fontsize=7)
        rss_ax.set_xlim(min(rss) / 2, max(rss + [limit]) * 4)
        rss_ax.set_title(f"{case['name']}: peak RSS", fontsize=10)
        rss_ax.set_xlabel("peak RSS, MiB (log scale)", fontsize=8)
    fig.tight_layout()
    fig.savefig(figures["svg"], metadata={"Date": None})
    return 0


def main(argv):
    stream = argv[1:2] == ["--stream"]
    with open(argv[2 if stream else 1]) as f:
        figures = json.load(f)
    if stream:
        return stream_chart(figures)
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
