#!/usr/bin/env python3
"""Prints the ratio tables of a collide3d_peers_bench run from its Google Benchmark JSON.

    python3 bench/peer_ratios.py build/bench-peers/peers.json

Takes the median CPU time of each benchmark (or its one run, for the cases that run once),
and prints Markdown tables: model against model (plain / accelerated, accelerated / FCL;
far apart through the exported query / the inline sphere test),
ray against model (plain / accelerated, accelerated / Embree, accelerated / Bullet, turned /
unturned) and filing a model (time per triangle, ours / each peer's build). A ratio above 1 means the
first named is slower. "(!)" marks a case whose answers did not all match the scenario
(see the check lines the benchmark prints).
"""
import json
import sys

UNIT = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    # In the order the benchmark registered the cases (mesh, then scenario, then engine),
    # whatever order their repetitions ran in.
    for b in sorted(data["benchmarks"], key=lambda b: b.get("family_index", 0)):
        if b.get("error_occurred"):
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
        # Drop the "/iterations:1/repeats:1" that Google Benchmark adds to the cases that run once.
        name = "/".join(p for p in b.get("run_name", b["name"]).split("/") if ":" not in p)
        runs[name] = {
            "us": b["cpu_time"] * UNIT[b.get("time_unit", "ns")],
            "triangles": b.get("triangles"),
            "agrees": b.get("agrees", 1.0),
            "per_triangle": b.get("per_triangle"),
            "once": b.get("run_type") != "aggregate",
        }
    return data.get("context", {}), runs


def fmt_time(us):
    if us is None:
        return "–"
    if us < 1:
        return f"{us * 1e3:.3g} ns"
    if us < 1e3:
        return f"{us:.3g} µs"
    if us < 1e6:
        return f"{us / 1e3:.3g} ms"
    return f"{us / 1e6:.3g} s"


def fmt_ratio(a, b):
    if a is None or b is None or b == 0:
        return "–"
    r = a / b
    return f"{r:.3g}" if r < 1000 else f"{r:,.0f}"


def cell(run):
    if run is None:
        return "–"
    text = fmt_time(run["us"])
    if run["once"]:
        text += " (1 run)"
    if run["agrees"] is not None and run["agrees"] < 1:
        text += " (!)"
    return text


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    out += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(out)


def grouped(runs, kind):
    """{(mesh, case): {engine: run}} in the order the benchmark registered them."""
    groups = {}
    for name, run in runs.items():
        parts = name.split("/")
        if parts[0] != kind:
            continue
        key = tuple(parts[1:-1])
        groups.setdefault(key, {})[parts[-1]] = run
    return groups


def tris(engines):
    for run in engines.values():
        if run.get("triangles"):
            return f"{run['triangles']:,.0f}"
    return "–"


def us(engines, e):
    run = engines.get(e)
    return run["us"] if run else None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    context, runs = load(sys.argv[1])
    print(f"Run {context.get('date', '?')} on {context.get('num_cpus', '?')} CPUs at "
          f"{context.get('mhz_per_cpu', '?')} MHz, load average "
          f"{', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}; medians of CPU time")
    print()

    rows = []
    by_scenario = {}
    for (mesh, scenario), e in grouped(runs, "model").items():
        rows.append([mesh, tris(e), scenario, cell(e.get("plain")), cell(e.get("accel")), cell(e.get("fcl")),
                     cell(e.get("sphere")), fmt_ratio(us(e, "plain"), us(e, "accel")),
                     fmt_ratio(us(e, "accel"), us(e, "fcl")), fmt_ratio(us(e, "accel"), us(e, "sphere"))])
        peer = "sphere" if scenario == "far" else "fcl"
        if us(e, "accel") is not None and us(e, peer):
            by_scenario.setdefault(scenario, []).append((us(e, "accel") / us(e, peer), mesh))
    if rows:
        print("#### Model against model (a copy of the same mesh; triangles per model)")
        print()
        print(table(["mesh", "triangles", "scenario", "plain", "accelerated", "FCL OBBRSS", "inline sphere test",
                     "plain ÷ accel", "accel ÷ FCL", "accel ÷ sphere"], rows))
        print()
        summary = []
        for scenario, ratios in by_scenario.items():
            values = sorted(r for r, _ in ratios)
            n = len(values)
            median = values[n // 2] if n % 2 else 0.5 * (values[n // 2 - 1] + values[n // 2])
            worst = max(ratios)
            summary.append([scenario, "inline sphere test" if scenario == "far" else "FCL OBBRSS", str(n),
                            f"{median:.3g}", f"{worst[0]:.3g} ({worst[1]})"])
        print("#### Accelerated model query against its peer, per scenario over the meshes")
        print()
        print(table(["scenario", "against", "meshes", "median ratio", "largest ratio"], summary))
        print()

    rows = []
    for (mesh, scenario), e in grouped(runs, "model").items():
        if "export" not in e:
            continue
        rows.append([mesh, tris(e), cell(e.get("export")), cell(e.get("export_turned")), cell(e.get("accel")),
                     cell(e.get("sphere")), fmt_ratio(us(e, "export"), us(e, "sphere")),
                     fmt_ratio(us(e, "export_turned"), us(e, "sphere")), fmt_ratio(us(e, "accel"), us(e, "sphere"))])
    if rows:
        print("#### Far apart through the export (the built library loaded by name) against the inline sphere test")
        print()
        print(table(["mesh", "triangles", "export", "set_rotations + export", "internal (accelerated)",
                     "inline sphere test", "export ÷ sphere", "set_rotations + export ÷ sphere", "internal ÷ sphere"],
                    rows))
        print()

    rows = []
    for (mesh, case), e in grouped(runs, "ray").items():
        rows.append([mesh, tris(e), case, cell(e.get("plain")), cell(e.get("accel")), cell(e.get("accel_unturned")),
                     cell(e.get("embree")), cell(e.get("bullet")), fmt_ratio(us(e, "plain"), us(e, "accel")),
                     fmt_ratio(us(e, "accel"), us(e, "embree")), fmt_ratio(us(e, "accel"), us(e, "bullet")),
                     fmt_ratio(us(e, "accel"), us(e, "accel_unturned"))])
    if rows:
        print("#### Ray against model (time per ray, 64 rays in turn)")
        print()
        print(table(["mesh", "triangles", "rays", "plain", "accelerated", "accel, unturned", "Embree (float)",
                     "Bullet (double)", "plain ÷ accel", "accel ÷ Embree", "accel ÷ Bullet", "turned ÷ unturned"],
                    rows))
        print()

    rows = []
    for (mesh,), e in grouped(runs, "file").items():
        ours = e.get("ours")
        per = f"{ours['per_triangle'] * 1e6:.3g} µs" if ours and ours.get("per_triangle") else "–"
        rows.append([mesh, tris(e), cell(ours), per, cell(e.get("fcl")), cell(e.get("embree")), cell(e.get("bullet")),
                     fmt_ratio(us(e, "ours"), us(e, "fcl")), fmt_ratio(us(e, "ours"), us(e, "embree")),
                     fmt_ratio(us(e, "ours"), us(e, "bullet"))])
    if rows:
        print("#### Filing a model (define and end_define, hierarchy included) against building each peer's hierarchy")
        print()
        print(table(["mesh", "triangles", "ours", "ours per triangle", "FCL", "Embree", "Bullet", "ours ÷ FCL",
                     "ours ÷ Embree", "ours ÷ Bullet"], rows))
        print()

    rows = [[name, cell(run)] for name, run in runs.items() if name.startswith("setup/")]
    if rows:
        print("#### Other")
        print()
        print(table(["case", "time"], rows))


if __name__ == "__main__":
    main()
