# The Pythonic layer against the exports called one by one, as a host calls them.
import math
import sys
import threading

import pytest

import collide3d


def bumpy_sphere(rings=10, sectors=14, radius=2.0):
    """Vertices and faces of a closed, rippled sphere."""
    vertices, faces = [], []
    for i in range(rings + 1):
        for j in range(sectors):
            th, ph = math.pi * i / rings, 2 * math.pi * j / sectors
            r = radius + 0.1 * math.sin(5 * ph) * math.sin(3 * th)
            vertices.append((r * math.sin(th) * math.cos(ph), r * math.sin(th) * math.sin(ph), r * math.cos(th)))
    for i in range(rings):
        for j in range(sectors):
            a, b = i * sectors + j, i * sectors + (j + 1) % sectors
            faces += [(a, a + sectors, b), (b, a + sectors, b + sectors)]
    return vertices, faces


def soup(vertices, faces):
    return [[c for i in f for c in vertices[i]] for f in faces]


def one_by_one(lib, rows):
    n = lib.raw.begin_define_model()
    for r in rows:
        assert lib.raw.model_add_triangle(*r) == 1.0
    assert lib.raw.end_define_model() == 1.0
    return int(n)


PROBE = [[-0.5, 0, -0.5, 0.5, 0, -0.5, 0, 0, 0.5]]


def answers(lib, n, probe):
    out = [lib.triangles(n), lib.radius(n)]
    for k in range(-10, 11):
        x = k / 4
        out.append(lib.collide(n, (0, 0, 0), probe, (x, 0.3, 0.1)))
        out.append(lib.collide(n, (0, 0, 0), probe, (x, -0.2, 1.9), rot_a=(10, 20, 30), rot_b=(0, 45, 0)))
        out.append(lib.cast_ray(n, (0.5, 0, 0), (x, 0.4, 5), (0.1, 0, -1), rot=(0, 0, 25)))
    return out


def test_every_way_of_adding_a_mesh_files_the_same_model(lib):
    vertices, faces = bumpy_sphere()
    rows = soup(vertices, faces)
    probe = lib.add_mesh(PROBE)
    want = answers(lib, one_by_one(lib, rows), probe)
    assert want[0] == len(faces)
    hits = [a for a in want[2:] if a not in (False, None)]
    assert 10 < len(hits) < len(want) - 12, "the scene must both hit and miss"
    assert answers(lib, lib.add_mesh(rows), probe) == want
    assert answers(lib, lib.add_mesh([[r[0:3], r[3:6], r[6:9]] for r in rows]), probe) == want
    assert answers(lib, lib.add_mesh(vertices, faces), probe) == want


def test_numpy_arrays_are_taken_as_lists_are(lib):
    np = pytest.importorskip("numpy")
    vertices, faces = bumpy_sphere(6, 8)
    rows = soup(vertices, faces)
    probe = lib.add_mesh(PROBE)
    want = answers(lib, lib.add_mesh(rows), probe)
    assert answers(lib, lib.add_mesh(np.array(rows)), probe) == want
    assert answers(lib, lib.add_mesh(np.array(rows)[:, ::-1][:, ::-1]), probe) == want  # not contiguous
    assert answers(lib, lib.add_mesh(np.array(vertices), np.array(faces, dtype=np.int64)), probe) == want
    assert answers(lib, lib.add_mesh(np.array(vertices), np.array(faces, dtype=np.uint32)), probe) == want
    with pytest.raises(ValueError):
        lib.add_mesh(np.array(vertices), np.array(faces, dtype=np.float64))  # indices must be integers


BAD_MESHES = [
    ("not whole triangles", ([[0, 0, 0, 1, 0, 0, 0, 1]],)),
    ("vertices of 2 numbers", ([[0, 0], [1, 0], [0, 1]], [[0, 1, 2]])),
    ("an index past the vertices", ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 3]])),
    ("a negative index", ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, -1, 2]])),
    ("an index beyond 32 bits", ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 2 ** 32 + 2]])),
    ("a fractional index", ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 1, 1.5]])),
    ("faces not in threes", ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2, 0])),
]


@pytest.mark.parametrize("name,args", BAD_MESHES, ids=[b[0] for b in BAD_MESHES])
def test_a_bad_mesh_files_nothing(lib, name, args):
    before = lib.raw.get_model_number()
    with pytest.raises(ValueError):
        lib.add_mesh(*args)
    assert lib.raw.get_model_number() == before
    # Nothing was left under construction either: the next model has only its own triangle.
    n = lib.add_mesh([[0, 0, 0, 1, 0, 0, 0, 1, 0]])
    assert lib.triangles(n) == 1 and lib.radius(n) == 1.0


def test_a_ray_reports_t_and_the_unit_normal(lib):
    square = lib.add_mesh([[-1, -1, 0, 1, -1, 0, 1, 1, 0], [-1, -1, 0, 1, 1, 0, -1, 1, 0]])
    t, normal = lib.cast_ray(square, (0, 0, 0), (0.25, 0.25, 2), (0, 0, -1))
    assert t == 2.0 and normal == (0.0, 0.0, 1.0)
    assert lib.cast_ray(square, (0, 0, 0), (3, 0, 2), (0, 0, -1)) is None
    # Turned upright about x, the square is met from the side.
    t, normal = lib.cast_ray(square, (0, 0, 0), (0.25, -3, 0.25), (0, 1, 0), rot=(90, 0, 0))
    assert t == pytest.approx(3.0, abs=1e-5)
    assert normal[1] == pytest.approx(-1.0, abs=1e-5) or normal[1] == pytest.approx(1.0, abs=1e-5)


def test_threads_are_serialised(lib):
    # Each thread sets rotations and queries; interleaved without the lock, one thread's
    # rotations would turn another's query (and every query clears both sets).
    vertices, faces = bumpy_sphere(6, 8)
    model = lib.add_mesh(vertices, faces)
    probe = lib.add_mesh(PROBE)
    # Above the top of the sphere the upright probe reaches down into it; turned flat
    # (90 degrees about x) it stays clear: each answer depends on the rotation.
    cases = [((x / 8, 0.0, 2.45), (k, 0, 0)) for x in range(-3, 4) for k in (0, 90)]
    want = [lib.collide(model, (0, 0, 0), probe, p, rot_b=r) for p, r in cases]
    assert want == [r[0] == 0 for p, r in cases]
    failures = []

    def work(seed):
        order = list(range(len(cases)))
        order = order[seed:] + order[:seed]
        for _ in range(100):
            for k in order:
                p, r = cases[k]
                if lib.collide(model, (0, 0, 0), probe, p, rot_b=r) != want[k]:
                    failures.append(k)
            lib.add_mesh(PROBE)  # definitions interleave with the queries too

    # Threads switch as often as the interpreter allows, so that calls would interleave.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        threads = [threading.Thread(target=work, args=(s,)) for s in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(interval)
    assert failures == []
