#!/usr/bin/env python3
"""Draws the benchmark's charts as SVG from the figures bench/run.py hands over.

    charts.py DATA.json

DATA.json: {"cases": [{"name", "tools": [{"name", "kind", "threads", "median",
"min", "max"}]}], "ncpu", "threads_svg", "peers_svg", "floor_svg"}; kind is
natjoin (one per thread count of the sweep), replacing (natjoin on all cores
over an existing OUTPUT), baseline, floor (cp), writefloor (one thread writing
the output's size in place), safefloor (the same into a new file renamed over
a former one) or peer. Writes threads_svg
(natjoin's time against the thread count, one panel per case, with the floor
and DuckDB on all cores beside it) when the sweep has two counts or more, and
peers_svg (each tool's median and min..max per case; of natjoin, the fewest and
the most threads) and floor_svg (natjoin's time over the write floor and over
the safe floor against the thread count, a panel each, a line per case). Prints the paths
written. The SVG text depends only on the figures: no date, fixed ids.
"""

import json
import math
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

plt.rcParams["svg.hashsalt"] = "natjoin-bench"
plt.rcParams["svg.fonttype"] = "none"  # text stays text: smaller files, searchable
plt.rcParams["font.size"] = 9

NATJOIN, FLOOR, PEER, BASE, WFLOOR = "#1f77b4", "#7f7f7f", "#ff7f0e", "#9467bd", "#2ca02c"
SFLOOR = "#17becf"
FLOOR_TARGET = 1.3  # the ratio to either floor natjoin aims at
KIND_COLOURS = {"natjoin": NATJOIN, "replacing": NATJOIN, "floor": FLOOR, "writefloor": WFLOOR,
                "safefloor": SFLOOR, "baseline": BASE}


def panels(count):
    cols = min(count, 3)
    rows = math.ceil(count / cols)
    fig, axes = plt.subplots(rows, cols, figsize=(4.2 * cols, 3.2 * rows), squeeze=False)
    for ax in axes.flat[count:]:
        ax.set_visible(False)
    return fig, list(axes.flat[:count])


def save(fig, path):
    fig.tight_layout()
    fig.savefig(path, format="svg", metadata={"Date": None})
    plt.close(fig)
    print(path)


def threads_chart(cases, ncpu, path):
    swept = [c for c in cases
             if len([t for t in c["tools"] if t["kind"] == "natjoin" and t["threads"]]) >= 2]
    if not swept:
        return
    fig, axes = panels(len(swept))
    for ax, case in zip(axes, swept):
        sweep = sorted((t for t in case["tools"] if t["kind"] == "natjoin"),
                       key=lambda t: t["threads"])
        x = [t["threads"] for t in sweep]
        y = [t["median"] for t in sweep]
        err = [[t["median"] - t["min"] for t in sweep], [t["max"] - t["median"] for t in sweep]]
        ax.errorbar(x, y, yerr=err, marker="o", color=NATJOIN, capsize=3, label="natjoin")
        ax.plot(x, [y[0] * x[0] / t for t in x], linestyle=":", color=NATJOIN, alpha=0.6,
                label="linear speed-up")
        top = max(t["max"] for t in sweep) * 1.3
        above = []
        for tool in case["tools"]:
            line = {"floor": FLOOR, "writefloor": WFLOOR, "safefloor": SFLOOR}.get(tool["kind"]) or (
                PEER if tool["name"] == f"DuckDB, {ncpu} threads" else None)
            if not line:
                continue
            if tool["median"] <= top:
                ax.axhline(tool["median"], color=line, linestyle="--", label=tool["name"])
            else:  # off the scale of natjoin's times: named, not drawn
                above.append(f"{tool['name']}: {tool['median']:.3g} s")
        ax.set_xscale("log", base=2)
        ax.set_xticks(x, [str(t) for t in x])
        ax.minorticks_off()
        ax.set_ylim(0, top)
        ax.set_xlabel("natjoin -j (threads)")
        ax.set_ylabel("wall time (s)")
        ax.set_title("\n".join([case["name"], *(f"{a} (above the scale)" for a in above)]),
                     fontsize=9)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=7)
    save(fig, path)


def peers_chart(cases, path):
    fig, axes = panels(len(cases))
    for ax, case in zip(axes, cases):
        # Of natjoin's sweep, the fewest and the most threads.
        counts = [t["threads"] for t in case["tools"] if t["kind"] == "natjoin" and t["threads"]]
        ends = {min(counts), max(counts)} if counts else set()
        tools = [t for t in case["tools"]
                 if t["kind"] != "natjoin" or t["threads"] is None or t["threads"] in ends]
        names = [t["name"] for t in tools]
        medians = [t["median"] for t in tools]
        err = [[t["median"] - t["min"] for t in tools], [t["max"] - t["median"] for t in tools]]
        colours = [KIND_COLOURS.get(t["kind"], PEER) for t in tools]
        rows = range(len(tools))
        ax.barh(rows, medians, xerr=err, color=colours, capsize=2)
        ax.set_yticks(rows, names)
        ax.invert_yaxis()
        ax.set_xscale("log")
        ax.set_xlabel("wall time (s), log scale")
        ax.set_title(case["name"])
        ax.grid(axis="x", alpha=0.3)
        for row, tool in zip(rows, tools):
            ax.annotate(f"{tool['median']:.3g} s", (tool["max"], row), xytext=(4, 0),
                        textcoords="offset points", va="center", fontsize=7)
        # Bars from a fixed point below the fastest, so that their lengths compare.
        ax.set_xlim(min(t["min"] for t in tools) / 3, max(t["max"] for t in tools) * 4)
    save(fig, path)


def floor_chart(cases, path):
    floors = [("writefloor", "write floor", "one thread writing its output in place"),
              ("safefloor", "safe floor", "the same into a new file renamed over the former")]
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.0))
    drawn = False
    ticks = sorted({t["threads"] for c in cases for t in c["tools"]
                    if t["kind"] == "natjoin" and t["threads"]})
    for ax, (kind, name, what) in zip(axes, floors):
        for case in cases:
            floor = next((t for t in case["tools"] if t["kind"] == kind), None)
            sweep = sorted((t for t in case["tools"] if t["kind"] == "natjoin" and t["threads"]),
                           key=lambda t: t["threads"])
            if not floor or not sweep:
                continue
            x = [t["threads"] for t in sweep]
            ax.plot(x, [t["median"] / floor["median"] for t in sweep], marker="o",
                    label=case["name"])
            drawn = True
        ax.axhline(FLOOR_TARGET, color=WFLOOR, linestyle="--", label=f"{FLOOR_TARGET}x the floor")
        ax.axhline(1, color=FLOOR, linestyle=":", label=f"the {name}")
        ax.set_xscale("log", base=2)
        ax.set_xticks(ticks, [str(t) for t in ticks])
        ax.minorticks_off()
        ax.set_yscale("log")
        ax.set_xlabel("natjoin -j (threads)")
        ax.set_ylabel(f"natjoin / {name} (log scale)")
        ax.set_title(f"natjoin's time over {what}", fontsize=9)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=7)
    if not drawn:
        plt.close(fig)
        return
    save(fig, path)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        data = json.load(f)
    threads_chart(data["cases"], data["ncpu"], data["threads_svg"])
    peers_chart(data["cases"], data["peers_svg"])
    if data.get("floor_svg"):
        floor_chart(data["cases"], data["floor_svg"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
