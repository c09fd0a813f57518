#!/usr/bin/env python3
"""Adding a 10k-triangle mesh through ctypes: one model_add_triangle call a triangle
against one model_add_triangles or model_add_indexed_triangles call for the mesh (the
same UV sphere as bench/queries_bench.cpp's model_add benchmarks). Each run starts a new
definition and leaves the filing out, as the native benchmark does.

    COLLIDE3D_LIBRARY=build/linux/bin/libcollide3d.so python3 python/bench/add_mesh_bench.py
"""
import ctypes
import math
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import collide3d  # noqa: E402


def uv_sphere(rings=51, segments=100):
    vertices, faces = [], []
    for i in range(rings + 1):
        for j in range(segments):
            th, ph = math.pi * i / rings, 2 * math.pi * j / segments
            vertices.append((math.sin(th) * math.cos(ph), math.sin(th) * math.sin(ph), math.cos(th)))
    for i in range(rings):
        for j in range(segments):
            a, b = i * segments + j, i * segments + (j + 1) % segments
            c, d = a + segments, b + segments
            if i != rings - 1:
                faces.append((a, c, d))
            if i != 0:
                faces.append((a, d, b))
    return vertices, faces


def best_of(fn, repeat=7):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    lib = collide3d.Library()
    raw = lib.raw
    vertices, faces = uv_sphere()
    rows = [[c for i in f for c in vertices[i]] for f in faces]
    n = len(rows)
    flat = (ctypes.c_double * (9 * n))(*[c for r in rows for c in r])
    vflat = (ctypes.c_double * (3 * len(vertices)))(*[c for v in vertices for c in v])
    iflat = (ctypes.c_int32 * (3 * n))(*[i for f in faces for i in f])
    add = raw.model_add_triangle

    def one_by_one():
        raw.begin_define_model()
        for r in rows:
            add(*r)

    def whole():
        raw.begin_define_model()
        raw.model_add_triangles(flat, float(n))

    def indexed():
        raw.begin_define_model()
        raw.model_add_indexed_triangles(vflat, float(len(vertices)), iflat, float(n))

    def add_mesh_lists():
        raw.begin_define_model()
        lib.add_mesh(rows)  # files the model too: conversion of the lists and the trees included

    print("%d triangles, best of 7 runs" % n)
    for name, fn in [("model_add_triangle, one call a triangle", one_by_one),
                     ("model_add_triangles, one call", whole),
                     ("model_add_indexed_triangles, one call", indexed),
                     ("Library.add_mesh(list of rows), filing included", add_mesh_lists)]:
        t = best_of(fn)
        print("  %-50s %9.0f us  %7.1f M triangles/s" % (name, t * 1e6, n / t / 1e6))
    raw.begin_define_model()


if __name__ == "__main__":
    main()
