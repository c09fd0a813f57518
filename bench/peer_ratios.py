#!/usr/bin/env python3
"""Prints the ratio tables of a collide3d_peers_bench run from its Google Benchmark JSON.

    python3 bench/peer_ratios.py build/bench-peers/peers.json

Takes the median CPU time of each benchmark (or its one run, for the cases that run once),
and prints Markdown tables: model against model (plain / accelerated, accelerated / FCL;
far apart through the exported query / the inline sphere test),
ray against model (plain / accelerated, accelerated / Embree, accelerated / Bullet, turned /
unturned), filing a model (time per triangle, ours / each peer's build) and spheres and
capsules (check, nearest point and push / the faster of FCL and Bullet, cast / Bullet, a
slide of four contacts / four casts). A ratio above 1 means the first named is slower. "(!)" marks a case whose answers did not all match the scenario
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
            "touching": b.get("touching"),
            "contacts": b.get("contacts"),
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


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else 0.5 * (values[n // 2 - 1] + values[n // 2])


def share(run):
    return "–" if run is None or run.get("touching") is None else f"{run['touching']:.2g}"


def shape_tables(runs):
    """The sphere and capsule cases: shape/<mesh>/<kind>_<query>/<pose>/<engine>."""
    groups = grouped(runs, "shape")
    if not groups:
        return
    rows, ratios = [], {}
    for (mesh, query, pose), e in groups.items():
        family = query.split("_", 1)[1]
        if family not in ("check", "nearest", "push"):
            continue
        peers = [x for x in (us(e, "fcl"), us(e, "bullet")) if x]
        faster = min(peers) if peers else None
        ratio = us(e, "ours") / faster if faster and us(e, "ours") is not None else None
        if ratio is not None:
            ratios.setdefault(family, []).append((ratio, f"{mesh} {query} {pose}"))
        rows.append([mesh, query.replace("_", " "), pose, cell(e.get("ours")), cell(e.get("fcl")), cell(e.get("bullet")),
                     share(e.get("ours")), fmt_ratio(us(e, "ours"), faster)])
    print("#### Spheres and capsules: touch, nearest point and push (through the exports; 16 poses in turn)")
    print()
    print("\"touching\" is the share of poses our answer says touch (nearest point: none is counted). "
          "FCL: collide (check), collide with every contact (push), distance (nearest point); "
          "Bullet: contactPairTest (check and push alike).")
    print()
    print(table(["mesh", "query", "pose", "ours", "FCL", "Bullet", "touching", "ours ÷ faster peer"], rows))
    print()
    summary = []
    for family, values in ratios.items():
        worst = max(values)
        summary.append([family, str(len(values)), f"{median(r for r, _ in values):.3g}", f"{worst[0]:.3g} ({worst[1]})",
                        "met" if median(r for r, _ in values) <= 1.0 and worst[0] <= 1.5 else "not met"])
    rows, cast_ratios = [], []
    for (mesh, query, pose), e in groups.items():
        if not query.endswith("_cast"):
            continue
        ratio = us(e, "ours") / us(e, "bullet") if us(e, "ours") is not None and us(e, "bullet") else None
        if ratio is not None:
            cast_ratios.append((ratio, f"{mesh} {query} {pose}"))
        rows.append([mesh, query.replace("_", " "), pose, cell(e.get("ours")), cell(e.get("bullet")),
                     share(e.get("ours")), share(e.get("bullet")), fmt_ratio(us(e, "ours"), us(e, "bullet"))])
    if rows:
        print("#### Spheres and capsules: cast against Bullet's convex sweep (objectQuerySingle)")
        print()
        print("\"hits\" is the share of the 16 moves that meet the model; where they differ, the check lines say "
              "which answer is right.")
        print()
        print(table(["mesh", "query", "pose", "ours", "Bullet", "hits (ours)", "hits (Bullet)", "ours ÷ Bullet"], rows))
        print()
        worst = max(cast_ratios)
        summary.append(["cast", str(len(cast_ratios)), f"{median(r for r, _ in cast_ratios):.3g}",
                        f"{worst[0]:.3g} ({worst[1]})",
                        "met" if median(r for r, _ in cast_ratios) <= 1.0 and worst[0] <= 1.5 else "not met"])
    rows = []
    for (mesh, query, pose), e in groups.items():
        if not query.endswith("_slide"):
            continue
        kind = query.split("_", 1)[0]
        cast = groups.get((mesh, f"{kind}_cast", "toward"), {}).get("ours")
        slide = e.get("ours")
        contacts = f"{slide['contacts']:.2g}" if slide and slide.get("contacts") is not None else "–"
        rows.append([mesh, kind, cell(slide), contacts, cell(cast), fmt_time(4 * cast["us"]) if cast else "–",
                     fmt_ratio(slide["us"] if slide else None, 4 * cast["us"] if cast else None)])
    if rows:
        print("#### Spheres and capsules: a slide that meets four contacts beside four casts")
        print()
        print(table(["mesh", "shape", "slide", "contacts", "one cast (toward)", "four casts", "slide ÷ four casts"],
                    rows))
        print()
    if summary:
        print("#### Spheres and capsules against the targets (median at most 1.0, no case above 1.5)")
        print()
        print(table(["query", "cases", "median ratio", "largest ratio", "target"], summary))
        print()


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

    shape_tables(runs)

    rows = [[name, cell(run)] for name, run in runs.items() if name.startswith("setup/")]
    if rows:
        print("#### Other")
        print()
        print(table(["case", "time"], rows))


if __name__ == "__main__":
    main()
