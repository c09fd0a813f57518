# Where two models touch and whether one is inside another, through the package: the
# contacts come back through the native copy of the list and agree with the exports read
# one value at a time.
import pytest

import collide3d


def cube(lib, h, c=(0.0, 0.0, 0.0)):
    """A closed cube of side 2 h centred on c, 12 triangles."""
    v = [(c[0] + (h if k & 1 else -h), c[1] + (h if k & 2 else -h), c[2] + (h if k & 4 else -h)) for k in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    faces = []
    for a, b, cc, d in quads:
        faces += [(a, b, cc), (a, cc, d)]
    return lib.add_mesh([list(p) for p in v], faces)


@pytest.fixture(scope="module")
def floor(lib):
    return lib.add_mesh([[0, 0, 0, 4, 0, 0, 0, 4, 0]])


@pytest.fixture(scope="module")
def upright(lib):
    return lib.add_mesh([[1, 1, -1, 2, 1, -1, 1, 1, 1]])


def test_crossing_triangles_give_their_segment(lib, floor, upright):
    contacts = lib.collision_contacts(floor, (0, 0, 0), upright, (0, 0, 0))
    assert len(contacts) == 1
    c = contacts[0]
    assert sorted([c.point, c.other_point]) == [(1.0, 1.0, 0.0), (1.5, 1.0, 0.0)]
    assert c.normal == (0.0, -1.0, 0.0)
    assert c.value == 0.5
    assert (c.triangle, c.other_triangle) == (0, 0)
    # Lifted 2 above the floor, the upright triangle misses it.
    assert lib.collision_contacts(floor, (0, 0, 0), upright, (0, 0, 2)) == []


def test_the_copied_list_is_the_list_the_exports_read(lib):
    a, b = cube(lib, 1), cube(lib, 1)
    contacts = lib.collision_contacts(a, (0, 0, 0), b, (0.75, 0.5, 0.25), rot_b=(20, 10, 0))
    assert len(contacts) > 4
    raw = lib.raw
    for k, c in enumerate(contacts):
        f = [raw.get_contact_value(float(k), float(i)) for i in range(12)]
        assert c == collide3d.Contact(tuple(f[0:3]), tuple(f[3:6]), f[6], int(f[7]), int(f[8]), tuple(f[9:12]))
    pairs = [(c.triangle, c.other_triangle) for c in contacts]
    assert pairs == sorted(pairs) and len(set(pairs)) == len(pairs)
    # Each pair is one the model query finds touching, and a limit keeps that many of them.
    assert lib.collide(a, (0, 0, 0), b, (0.75, 0.5, 0.25), rot_b=(20, 10, 0))
    some = lib.collision_contacts(a, (0, 0, 0), b, (0.75, 0.5, 0.25), rot_b=(20, 10, 0), max_pairs=2)
    assert len(some) == 2 and all(c in contacts for c in some)


@pytest.mark.parametrize("where, expected", [
    ((0.25, 0.0, 0.125), True),     # well inside
    ((1.5, 0.0, 0.0), False),       # poking through a face
    ((4.0, 0.0, 0.0), False),       # beside
])
def test_inside(lib, where, expected):
    big, small = cube(lib, 2), cube(lib, 1)
    assert lib.inside(big, (0, 0, 0), small, where) is expected
    # Never the other way round.
    assert lib.inside(small, where, big, (0, 0, 0)) is False
