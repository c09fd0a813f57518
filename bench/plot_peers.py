#!/usr/bin/python3
"""Plots a collide3d_peers_bench run (its Google Benchmark JSON) as time against triangle count.

    bench/plot_peers.py PEERS.json [MORE.json ...] OUT.png

Several runs may be given (say, one of the model queries and one of the rays); a benchmark
in a later file replaces the same one in an earlier file, and the title names every run.

One panel per model-query scenario (ours accelerated against FCL OBBRSS) and per ray case
(ours against Embree and Bullet), both axes logarithmic, one point per mesh. Medians of CPU
time, as bench/peer_ratios.py prints them. Needs matplotlib (Debian: python3-matplotlib).
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_ratios import grouped, load  # noqa: E402

ENGINES = {"accel": ("collide3d", "#1f77b4", "o"), "fcl": ("FCL OBBRSS", "#d62728", "s"),
           "embree": ("Embree (float)", "#2ca02c", "^"), "bullet": ("Bullet (double)", "#9467bd", "v")}


def series(groups, case):
    """{engine: [(triangles, µs)]} for one scenario or ray case, sorted by triangles."""
    out = {}
    for key, engines in groups.items():
        if key[-1] != case:
            continue
        n = next((r["triangles"] for r in engines.values() if r.get("triangles")), None)
        if not n:
            continue
        for e, run in engines.items():
            if e in ENGINES:
                out.setdefault(e, []).append((n, run["us"]))
    return {e: sorted(p) for e, p in out.items()}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    runs, dates, cpus = {}, [], set()
    for path in sys.argv[1:-1]:
        context, more = load(path)
        runs.update(more)
        dates.append(str(context.get("date", "?"))[:16])
        cpus.add(str(context.get("num_cpus", "?")))
    model, ray = grouped(runs, "model"), grouped(runs, "ray")
    panels = [("model", s, f"model against model: {s.replace('_', ' ')}") for s in ("near_miss", "graze", "deep", "far")]
    panels += [("ray", c, f"ray against model: {c}") for c in ("hit", "miss", "hit_rotated", "miss_rotated")]
    panels = [p for p in panels if series(model if p[0] == "model" else ray, p[1])]
    if not panels:
        sys.exit("plot_peers: no model or ray benchmarks in " + " ".join(sys.argv[1:-1]))
    cols = 3
    rows = (len(panels) + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(5 * cols, 4 * rows), squeeze=False)
    for ax, (kind, case, title) in zip(axes.flat, panels):
        for e, pts in series(model if kind == "model" else ray, case).items():
            name, colour, marker = ENGINES[e]
            ax.plot([p[0] for p in pts], [p[1] for p in pts], marker=marker, color=colour, label=name)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("triangles per model")
        ax.set_ylabel("µs per query")
        ax.set_title(title, fontsize=10)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)
    for ax in list(axes.flat)[len(panels):]:
        ax.set_axis_off()
    fig.suptitle(f"collide3d against its peers, each engine side by side in the same run "
                 f"({', '.join(dates)}; {'/'.join(sorted(cpus))} CPUs); lower is faster", fontsize=10)
    fig.tight_layout()
    fig.savefig(sys.argv[-1], dpi=100)


if __name__ == "__main__":
    main()
