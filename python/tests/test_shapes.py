# Spheres and capsules from Python, against answers worked out by hand on a unit cube and
# a 2 x 2 square, so that a swapped argument or a misread buffer shows.
import math

import pytest

import collide3d

CUBE_VERTICES = [(x, y, z) for x in (0, 1) for y in (0, 1) for z in (0, 1)]
CUBE_FACES = [(0, 1, 3), (0, 3, 2), (4, 6, 7), (4, 7, 5), (0, 4, 5), (0, 5, 1),
              (2, 3, 7), (2, 7, 6), (0, 2, 6), (0, 6, 4), (1, 5, 7), (1, 7, 3)]
TOP = {10, 11}  # the two faces at z = 1
O = (0, 0, 0)


@pytest.fixture(scope="module")
def cube(lib):
    return lib.add_mesh(CUBE_VERTICES, CUBE_FACES)


@pytest.fixture(scope="module")
def square(lib):
    return lib.add_mesh([[-1, -1, 0, 1, -1, 0, 1, 1, 0], [-1, -1, 0, 1, 1, 0, -1, 1, 0]])


def close(a, b):
    return all(math.isclose(x, y, abs_tol=1e-12) for x, y in zip(a, b))


def test_touches_and_nearest_point(lib, cube, square):
    # The ball at x = 2 beside the face x = 1: distance 1.
    assert lib.touches_sphere(cube, O, (2, 0.5, 0.5), 1)
    assert not lib.touches_sphere(cube, O, (2, 0.5, 0.5), 0.99)
    assert lib.touches_sphere(cube, (0.5, 0, 0), (2, 0.5, 0.5), 0.5)  # the cube moved toward it
    assert lib.touches_capsule(cube, O, (0.5, 0.5, 3), (0.5, 0.5, 1.4), 0.4)
    assert not lib.touches_capsule(cube, O, (0.5, 0.5, 3), (0.5, 0.5, 1.4), 0.39)
    # The square turned upright (90 degrees about x) reaches z = 1: the ball 1.5 up meets it
    # only then.
    assert not lib.touches_sphere(square, O, (0, 0, 1.5), 1)
    assert lib.touches_sphere(square, O, (0, 0, 1.5), 1, rot=(90, 0, 0))

    distance, point = lib.nearest_point(cube, O, (3, 0.5, 0.25))
    assert distance == 2 and close(point, (1, 0.5, 0.25))
    assert lib.nearest_point(cube, O, (3, 0.5, 0.25), max_distance=1.5) is None
    assert lib.contacts() == []  # a miss leaves no contact
    lib.nearest_point(cube, O, (3, 0.5, 0.25))
    contact, = lib.contacts()
    assert close(contact.point, (1, 0.5, 0.25)) and close(contact.normal, (1, 0, 0)) and contact.value == 2
    assert contact.triangle in (2, 3) and contact.other_triangle == -1  # the faces at x = 1


def test_push_cast_and_slide(lib, cube):
    # Sunk 0.25 into the top: pushed straight up, held by both top triangles.
    push, contacts = lib.push_sphere(cube, O, (0.5, 0.5, 1.25), 0.5)
    assert close(push, (0, 0, 0.25))
    assert {c.triangle for c in contacts} == TOP
    assert all(close(c.normal, (0, 0, 1)) and c.value == 0.25 for c in contacts)
    assert lib.push_sphere(cube, O, (5, 5, 5), 0.5) == ((0, 0, 0), [])
    # A capsule lying along x: the same push for both ends.
    push, contacts = lib.push_capsule(cube, O, (0.35, 0.5, 1.1), (0.65, 0.5, 1.1), 0.3)
    assert close(push, (0, 0, 0.2)) and {c.triangle for c in contacts} == TOP

    # Falling onto the top from 3 with radius 1: it lands after 1 of the 4.
    assert lib.cast_sphere(cube, O, (0.5, 0.5, 3), 1, (0, 0, -4)) == (0.25, (0, 0, 1))
    contact, = lib.contacts()
    assert contact.value == 0.25 and contact.triangle in TOP and close(contact.point, (0.5, 0.5, 1))
    t, normal = lib.cast_capsule(cube, O, (0.2, 0.5, 2), (0.8, 0.5, 2), 0.25, (0, 0, -2))
    assert t == 0.375 and close(normal, (0, 0, 1))
    assert lib.cast_sphere(cube, O, (3, 0.5, 3), 1, (0, 0, -4)) is None
    # Turned 90 degrees about z the cube lies at x in [-1, 0]: the same ball now misses.
    assert lib.cast_sphere(cube, O, (0.5, 0.5, 3), 0.4, (0, 0, -4), rot=(0, 0, 90)) is None

    # Resting on the top and moved along and into it: all of x is made, none of the way down.
    moved, contacts = lib.slide_sphere(cube, O, (0.5, 0.5, 1.5), 0.5, (1, 0, -0.5))
    assert close(moved, (1, 0, 0)) and len(contacts) == 1 and contacts[0].triangle in TOP
    moved, contacts = lib.slide_capsule(cube, O, (0.2, 0.5, 1.5), (0.8, 0.5, 1.5), 0.5, (0, 1, 0))
    assert close(moved, (0, 1, 0)) and contacts == []


@pytest.mark.parametrize("bad", [
    dict(n=-1), dict(n=1e9), dict(n=float("nan")), dict(centre=(float("nan"), 0, 0)), dict(r=float("inf")),
    dict(d=(0, float("inf"), 0)),
])
def test_refused_queries(lib, cube, bad):
    n, centre, r, d = bad.get("n", cube), bad.get("centre", (0.5, 0.5, 1.25)), bad.get("r", 0.5), \
        bad.get("d", (0, 0, -1))
    lib.push_sphere(cube, O, (0.5, 0.5, 1.25), 0.5)  # leaves two contacts behind
    assert lib.cast_sphere(n, O, centre, r, d) is None
    assert lib.contacts() == []
    with pytest.raises(collide3d.QueryRefusedError):
        lib.slide_sphere(n, O, centre, r, d)
    if "d" not in bad:
        assert not lib.touches_sphere(n, O, centre, r)
        with pytest.raises(collide3d.QueryRefusedError):
            lib.push_sphere(n, O, centre, r)
    if "d" not in bad and "r" not in bad:
        assert lib.nearest_point(n, O, centre) is None
