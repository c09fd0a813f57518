#!/usr/bin/python3
"""Draws a Wavefront OBJ file written by `collide3d-run --obj` as a PNG picture.

    tools/draw_obj.py QUERY.obj PICTURE.png [--view ELEVATION AZIMUTH] [--up y|z]

The first model is drawn pale blue, the second pale grey, the triangles in the group
"touching" red and the lines black, over the triangles: the crossing segments of two models,
or a sphere's or capsule's path and contact normals. When something touches, a second panel
shows the touching triangles close up, so the picture shows where and why they touch.
Needs matplotlib (Debian: apt-get install python3-matplotlib).
"""
import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import to_rgba  # noqa: E402
from mpl_toolkits.mplot3d.art3d import Line3DCollection, Poly3DCollection  # noqa: E402

COLOURS = {"first": "#9cc3e6", "second": "#d0d0d0", "touching": "#e0302a"}


def read_obj(path):
    """Vertices, faces by group kind, segments and the query line of an OBJ file."""
    vertices, faces, segments, query = [], {k: [] for k in COLOURS}, [], ""
    legend = "blue: first model, grey: second, red: touching triangles, black: where they cross"
    group = "first"
    with open(path, encoding="utf-8") as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == "#" and line.startswith("# collide3d-run:"):
                query = line[len("# collide3d-run:"):].strip()
            elif w[0] == "#" and line.startswith("# legend:"):
                legend = line[len("# legend:"):].strip()
            elif w[0] == "v":
                vertices.append(tuple(float(x) for x in w[1:4]))
            elif w[0] == "g":
                name = w[1] if len(w) > 1 else ""
                group = ("first" if name.startswith("first") else "second" if name.startswith("second")
                         else "touching" if name == "touching" else "crossing")
            elif w[0] == "f" and group in faces:
                faces[group].append([vertices[int(i.split("/")[0]) - 1] for i in w[1:]])
            elif w[0] == "l":
                segments.append([vertices[int(i) - 1] for i in w[1:3]])
    return faces, segments, query, legend


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("obj")
    p.add_argument("png")
    p.add_argument("--view", nargs=2, type=float, default=(25.0, -60.0), metavar=("ELEV", "AZIM"))
    p.add_argument("--up", choices=("y", "z"), default="y", help="the axis that points up (y: most viewers' habit)")
    a = p.parse_args()
    faces, segments, query, legend = read_obj(a.obj)

    # matplotlib's vertical axis is its z; an OBJ's up is y in most viewers, so y and z swap
    # unless the scene is drawn with z up.
    swap = (lambda p: (p[0], p[2], p[1])) if a.up == "y" else (lambda p: tuple(p))  # noqa: E731
    everything = sum(faces.values(), [])
    if not everything:
        sys.exit("draw_obj: no triangles in " + a.obj)
    panels = [("both models" if faces["second"] else "the model", everything)]
    if faces["touching"]:
        panels.append(("where they touch", faces["touching"]))
    fig = plt.figure(figsize=(6 * len(panels), 5), dpi=100)
    for n, (title, framed) in enumerate(panels):
        # mplot3d orders whole collections by their mean depth, which puts the segments
        # (lying inside both models) behind the triangles around them. So the triangles of
        # all groups go into one collection, which sorts its own faces by depth, and the
        # segments are drawn after it, on top, where they can always be seen.
        ax = fig.add_subplot(1, len(panels), n + 1, projection="3d", computed_zorder=False)
        pts = [swap(v) for f in framed for v in f]
        lo = [min(p[k] for p in pts) for k in range(3)]
        hi = [max(p[k] for p in pts) for k in range(3)]
        pad = 0.15 * max(h - l for l, h in zip(lo, hi)) or 1.0
        lo = [x - pad for x in lo]
        hi = [x + pad for x in hi]
        inside = lambda p: all(lo[k] <= p[k] <= hi[k] for k in range(3))  # noqa: E731
        polys, colours = [], []
        for kind in ("first", "second", "touching"):
            # In a close-up, only the triangles with a corner in view.
            these = [[swap(v) for v in f] for f in faces[kind]]
            if n:
                these = [f for f in these if any(inside(v) for v in f)]
            polys += these
            colours += [to_rgba(COLOURS[kind], 1.0 if kind == "touching" else 0.5)] * len(these)
        if polys:
            ax.add_collection3d(Poly3DCollection(polys, facecolors=colours, edgecolor="#00000040",
                                                 linewidths=0.3, zorder=1))
        if segments:
            ax.add_collection3d(Line3DCollection([[swap(v) for v in s] for s in segments], colors="black",
                                                 linewidths=2.0, zorder=2))
        ax.set_xlim(lo[0], hi[0])
        ax.set_ylim(lo[1], hi[1])
        ax.set_zlim(lo[2], hi[2])
        ax.set_box_aspect([h - l for l, h in zip(lo, hi)])
        ax.view_init(*a.view)
        ax.set_axis_off()
        ax.set_title(title, fontsize=10)
    fig.suptitle(query + "\n" + legend, fontsize=9)
    fig.tight_layout()
    fig.savefig(a.png)


if __name__ == "__main__":
    main()
