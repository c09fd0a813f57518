"""collide3d from Python: the native collision library through ctypes.

    >>> import collide3d
    >>> lib = collide3d.Library()                # or Library("path/to/libcollide3d.so")
    >>> square = lib.add_mesh([[-1, -1, 0,  1, -1, 0,  1, 1, 0],
    ...                        [-1, -1, 0,  1, 1, 0,  -1, 1, 0]])
    >>> lib.collide(square, (0, 0, 0), square, (0, 0, 0.5), rot_a=(90, 0, 0))
    True
    >>> lib.cast_sphere(square, (0, 0, 0), (0, 0, 3), 1, (0, 0, -4))   # (t, normal)
    (0.5, (0.0, 0.0, 1.0))
    >>> pairs = lib.collision_contacts(square, (0, 0, 0), square, (0.5, 0, 0), rot_b=(90, 0, 0))
    >>> [(c.triangle, c.other_triangle) for c in pairs]   # which triangles cross which
    [(0, 0), (0, 1), (1, 1)]

Finding the library. ``Library(path)`` loads exactly ``path``. Without a path, the
environment variable ``COLLIDE3D_LIBRARY`` names the file; without either, the package
looks for the platform's file name (``libcollide3d.so``, ``collide3d.dll``) in its own
directory, then asks the system loader for it by name, which searches only the system's
own places (on Linux the loader path and ``ldconfig``'s cache; on Windows, since Python
3.8, the application and system directories, not the current directory nor ``PATH``).
Nothing else is searched. When nothing loads, ``LibraryNotFoundError`` names every place
tried, why each failed, and how to point at the file.

Signatures. Every export's arguments, result and calling convention come from
``exports.json``, the manifest that the build generates from the library's export list
(a test checks that the copy in this package is the current one). On 32-bit Windows a
stdcall export is called through ``ctypes.WinDLL`` and a cdecl one through ``ctypes.CDLL``,
both on the same file; elsewhere there is one convention. ``Library.raw`` holds every
export as a ctypes function.

One host thread. The library keeps process-wide state (the model under construction,
the rotation sets, the result buffer, the contact list) and guards none of it, so calls
from two threads at once could interleave. Every call made through a ``Library`` object,
and every sequence of calls that belongs together (defining a model, setting rotations
and querying, casting a ray and reading its normal, a shape query and its contacts), holds one lock shared by all the
``Library`` objects of the process, which therefore serialises them: any number of Python
threads may use the package at once. Calls through ``raw`` take the lock one at a time;
a sequence of raw calls that must not be interleaved should be made inside
``with lib.lock:``.

NumPy is optional: ``add_mesh`` takes NumPy arrays as well as lists, and imports nothing
from NumPy itself.
"""

import collections
import ctypes
import json
import math
import os
import struct
import sys
import threading

__all__ = ["Library", "LibraryNotFoundError", "MeshRefusedError", "QueryRefusedError", "Contact",
           "load_manifest", "loader_kinds", "library_file_name"]

_HERE = os.path.dirname(os.path.abspath(__file__))

# One lock for the process: the library's state is process-wide, whichever Library
# object (or file) a call goes through.
_LOCK = threading.RLock()

_INT32_MIN, _INT32_MAX = -(2 ** 31), 2 ** 31 - 1


class LibraryNotFoundError(OSError):
    """No collide3d library could be loaded; the message lists every place tried."""


class MeshRefusedError(ValueError):
    """The library refused a mesh (a bad count or index), or memory ran out; nothing was added."""


class QueryRefusedError(ValueError):
    """The library refused a query: a number that names no model, or a position, shape or
    move that is not finite (or whose answer would overflow)."""


Contact = collections.namedtuple("Contact", "point normal value triangle other_triangle other_point")
Contact.__doc__ = """One contact of the last query that lists them.

For the shape queries: point, (x, y, z) on the triangle, world coordinates; normal, the
unit normal from that point toward the shape; value, the depth (push), the t of the move
(cast, slide) or the distance (nearest point); triangle, its number in the model, from 0
in the order filed; other_triangle -1; other_point the same as point.

For two models (collision_contacts): point and other_point, the ends of the segment along
which the two placed triangles cross (one point of their overlap, twice, for triangles in
one plane); normal, the second triangle's unit face normal; value, the segment's length;
triangle and other_triangle, the pair's triangles in the first and the second model."""


def load_manifest():
    """The export manifest shipped with the package, as a dict (exports.json)."""
    with open(os.path.join(_HERE, "exports.json"), encoding="utf-8") as f:
        return json.load(f)


def library_file_name(system=None):
    """The file name the library has on `system` ("windows" or "linux"; default: this one)."""
    system = system or ("windows" if sys.platform.startswith(("win", "cygwin")) else "linux")
    return load_manifest()["files"]["windows" if system == "windows" else "linux"]


def loader_kinds(manifest, windows_32bit):
    """Which ctypes loader calls each export: "WinDLL" for the stdcall exports on 32-bit
    Windows, where the callee removes its arguments, "CDLL" everywhere else."""
    return {e["name"]: "WinDLL" if windows_32bit and e["convention"] == "stdcall" else "CDLL"
            for e in manifest["exports"]}


_TYPES = {
    "double": ctypes.c_double,
    "int32_t": ctypes.c_int32,
    "double*": ctypes.POINTER(ctypes.c_double),
    "const double*": ctypes.POINTER(ctypes.c_double),
    "int32_t*": ctypes.POINTER(ctypes.c_int32),
    "const int32_t*": ctypes.POINTER(ctypes.c_int32),
}


def _locked(fn):
    def call(*args):
        with _LOCK:
            return fn(*args)
    call.__name__ = getattr(fn, "__name__", "export")
    call.__doc__ = getattr(fn, "__doc__", None)
    return call


class _Raw:
    """Every export as a ctypes function with its argument and result types, each call
    under the package's lock."""


def _candidates(path):
    if path is not None:
        return [("the path given", os.fspath(path))]
    env = os.environ.get("COLLIDE3D_LIBRARY")
    if env:
        return [("COLLIDE3D_LIBRARY", env)]
    name = library_file_name()
    return [("the package directory", os.path.join(_HERE, name)),
            ("the system loader's search, by name", name)]


def _open(path):
    """Both loaders on one file: (cdll, windll or None)."""
    tried = []
    for where, file in _candidates(path):
        try:
            cdll = ctypes.CDLL(file)
        except OSError as e:
            tried.append("  %s: %s (%s)" % (where, file, e))
            continue
        windll = ctypes.WinDLL(file) if hasattr(ctypes, "WinDLL") else None
        return cdll, windll, file
    raise LibraryNotFoundError(
        "cannot load the collide3d library; tried:\n" + "\n".join(tried) +
        "\nName the file with Library(path) or the environment variable COLLIDE3D_LIBRARY "
        "(for example COLLIDE3D_LIBRARY=build/linux/bin/libcollide3d.so).")


class Library:
    """The collide3d library, loaded from one file (see the module's notes on finding it
    and on threads)."""

    def __init__(self, path=None):
        self._cdll, self._windll, self.path = _open(path)
        self.manifest = load_manifest()
        windows_32bit = sys.platform.startswith("win") and struct.calcsize("P") == 4
        kinds = loader_kinds(self.manifest, windows_32bit)
        self.raw = _Raw()
        self.lock = _LOCK
        for e in self.manifest["exports"]:
            loader = self._windll if kinds[e["name"]] == "WinDLL" else self._cdll
            try:
                fn = getattr(loader, e["name"])
            except AttributeError:
                continue  # an export of a later version than this file: not offered
            fn.argtypes = [_TYPES[a["type"]] for a in e["arguments"]]
            fn.restype = _TYPES[e["result"]]
            fn.__doc__ = e["contract"]
            setattr(self.raw, e["name"], _locked(fn))

    # -- version ---------------------------------------------------------------------

    @property
    def version_number(self):
        """major * 10000 + minor * 100 + patch, as the library reports it."""
        return int(self.raw.get_library_version())

    @property
    def version(self):
        """The library's version as "major.minor.patch"."""
        n = self.version_number
        return "%d.%d.%d" % (n // 10000, n // 100 % 100, n % 100)

    # -- models ----------------------------------------------------------------------

    def add_mesh(self, triangles, faces=None):
        """Files a new model and returns its number.

        add_mesh(triangles): N triangles as N rows of 9 numbers (x1, y1, z1, ..., z3),
        or N rows of three (x, y, z) vertices, or a flat sequence of 9 N numbers.
        add_mesh(vertices, faces): vertices as rows of (x, y, z), faces as rows of three
        vertex numbers from 0. Lists, tuples and NumPy arrays are all accepted.

        Raises MeshRefusedError, with no model filed, when the library refuses the mesh or
        memory runs out, and ValueError when the shapes or indices are wrong.
        """
        if faces is None:
            values = _doubles(triangles)
            if len(values) % 9:
                raise ValueError("triangles need 9 numbers each; got %d numbers" % len(values))
            with _LOCK:
                number = self.raw.begin_define_model()
                ok = self.raw.model_add_triangles(values, float(len(values) // 9))
                return self._end(number, ok)
        vertices = _doubles(triangles)
        if len(vertices) % 3:
            raise ValueError("vertices need 3 numbers each; got %d numbers" % len(vertices))
        indices = _indices(faces, len(vertices) // 3)
        if len(indices) % 3:
            raise ValueError("faces need 3 vertex numbers each; got %d numbers" % len(indices))
        with _LOCK:
            number = self.raw.begin_define_model()
            ok = self.raw.model_add_indexed_triangles(vertices, float(len(vertices) // 3), indices,
                                                      float(len(indices) // 3))
            return self._end(number, ok)

    def _end(self, number, ok):
        if ok != 1.0:
            self.raw.begin_define_model()  # leaves nothing under construction
            raise MeshRefusedError("the library refused the mesh or ran out of memory; nothing was filed")
        if self.raw.end_define_model() != 1.0:
            raise MeshRefusedError("out of memory filing the mesh; nothing was filed")
        return int(number)

    def triangles(self, n):
        """The number of whole triangles of model n (0 when n names no model)."""
        return int(self.raw.model_get_triangles(float(n)))

    def radius(self, n):
        """The largest distance of a vertex of model n from its origin."""
        return self.raw.model_get_radius(float(n))

    # -- queries ---------------------------------------------------------------------

    def collide(self, a, pa, b, pb, rot_a=None, rot_b=None):
        """Whether model a placed at pa touches model b placed at pb, each first turned by
        its rotation (degrees about x, y, z; None: not turned)."""
        ra, rb = _angles(rot_a), _angles(rot_b)
        pa, pb = _point(pa), _point(pb)
        with _LOCK:
            self.raw.set_rotations(*(ra + rb))
            return self.raw.model_check_collision(float(a), *pa, float(b), *pb) == 1.0

    def collision_contacts(self, a, pa, b, pb, rot_a=None, rot_b=None, max_pairs=0):
        """Every pair of touching triangles of model a placed at pa and model b placed at pb
        (turned as collide turns them), as a list of Contact ordered by the first model's
        triangle, then the second's; at most max_pairs of them when it is 1 or more. An
        empty list when the models do not touch. Raises MemoryError when the library ran
        out of memory for the list."""
        ra, rb = _angles(rot_a), _angles(rot_b)
        pa, pb = _point(pa), _point(pb)
        with _LOCK:
            self.raw.set_rotations(*(ra + rb))
            n = self.raw.model_collision_contacts(float(a), *pa, float(b), *pb, float(max_pairs))
            if n < 0.0:
                raise MemoryError("collision_contacts: the library ran out of memory for the contact list")
            return self.contacts()

    def inside(self, a, pa, b, pb, rot_a=None, rot_b=None):
        """Whether model b placed at pb lies wholly inside model a placed at pa (turned as
        collide turns them): no triangles touch, and a point of b lies inside a by a's
        winding number (for an open model: a's surface covers more than half of the
        directions around the point)."""
        ra, rb = _angles(rot_a), _angles(rot_b)
        pa, pb = _point(pa), _point(pb)
        with _LOCK:
            self.raw.set_rotations(*(ra + rb))
            return self.raw.model_check_inside(float(a), *pa, float(b), *pb) == 1.0

    def cast_ray(self, n, p, o, d, rot=None):
        """The nearest hit of the ray o + t d (t > 0) on model n placed at p and turned by
        rot: (t, (nx, ny, nz)) with the hit triangle's unit normal, or None for a miss."""
        r, p, o, d = _angles(rot), _point(p), _point(o), _point(d)
        with _LOCK:
            self.raw.set_rotations(*(r + (0.0, 0.0, 0.0)))
            t = self.raw.model_check_ray_collision(float(n), *p, *o, *d)
            if not t > 0.0:
                return None
            return t, tuple(self.raw.get_vector_buffer(float(k)) for k in range(3))


    # -- spheres and capsules ---------------------------------------------------------
    #
    # The model n is placed at p and turned by rot as cast_ray places it. A sphere is its
    # centre and radius, a capsule the segment a-b swept by its radius; d is a move.

    def touches_sphere(self, n, p, centre, r, rot=None):
        """Whether the closed ball meets a triangle of the placed model."""
        args = self._shape_args(n, p, rot) + _point(centre) + (float(r),)
        with _LOCK:
            self._turn(rot)
            return self.raw.model_check_sphere_collision(*args) == 1.0

    def touches_capsule(self, n, p, a, b, r, rot=None):
        """Whether the capsule meets a triangle of the placed model."""
        args = self._shape_args(n, p, rot) + _point(a) + _point(b) + (float(r),)
        with _LOCK:
            self._turn(rot)
            return self.raw.model_check_capsule_collision(*args) == 1.0

    def nearest_point(self, n, p, q, max_distance=math.inf, rot=None):
        """(distance, (x, y, z)): the nearest point of the placed model to q, or None when
        none is within max_distance (or the library refuses the query)."""
        args = self._shape_args(n, p, rot) + _point(q) + (float(max_distance),)
        with _LOCK:
            self._turn(rot)
            distance = self.raw.model_nearest_point(*args)
            if distance < 0.0:
                return None
            return distance, self._buffer()

    def push_sphere(self, n, p, centre, r, rot=None):
        """(push, contacts): the move that frees the ball (add it to the centre; (0, 0, 0)
        when nothing holds it) and the triangles it meets where it is."""
        args = self._shape_args(n, p, rot) + _point(centre) + (float(r),)
        return self._moved(self.raw.model_push_sphere, args, rot, "push_sphere")

    def push_capsule(self, n, p, a, b, r, rot=None):
        """(push, contacts) for the capsule: add the push to both a and b."""
        args = self._shape_args(n, p, rot) + _point(a) + _point(b) + (float(r),)
        return self._moved(self.raw.model_push_capsule, args, rot, "push_capsule")

    def cast_sphere(self, n, p, centre, r, d, rot=None):
        """(t, normal): the first t in [0, 1] at which the ball moved by t d meets the model
        and the unit contact normal there; None when it meets nothing (or the library
        refuses the query)."""
        args = self._shape_args(n, p, rot) + _point(centre) + (float(r),) + _point(d)
        return self._cast(self.raw.model_cast_sphere, args, rot)

    def cast_capsule(self, n, p, a, b, r, d, rot=None):
        """(t, normal) for the capsule, or None."""
        args = self._shape_args(n, p, rot) + _point(a) + _point(b) + (float(r),) + _point(d)
        return self._cast(self.raw.model_cast_capsule, args, rot)

    def slide_sphere(self, n, p, centre, r, d, rot=None):
        """(moved, contacts): the displacement the ball actually makes when it slides along
        what it meets, and the contacts that stopped it, in order."""
        args = self._shape_args(n, p, rot) + _point(centre) + (float(r),) + _point(d)
        return self._moved(self.raw.model_slide_sphere, args, rot, "slide_sphere")

    def slide_capsule(self, n, p, a, b, r, d, rot=None):
        """(moved, contacts) for the capsule."""
        args = self._shape_args(n, p, rot) + _point(a) + _point(b) + (float(r),) + _point(d)
        return self._moved(self.raw.model_slide_capsule, args, rot, "slide_capsule")

    def contacts(self):
        """The contacts the last query left, as a list of Contact, copied in one call."""
        with _LOCK:
            count = int(self.raw.get_contact_number())
            if count == 0:
                return []
            values = (ctypes.c_double * (12 * count))()
            copied = int(self.raw.get_contact_list(values, float(count)))
            out = []
            for k in range(copied):
                f = values[12 * k:12 * k + 12]
                out.append(Contact(tuple(f[0:3]), tuple(f[3:6]), f[6], int(f[7]), int(f[8]), tuple(f[9:12])))
            return out

    @staticmethod
    def _shape_args(n, p, rot):
        _angles(rot)  # a malformed rotation fails before anything is called
        return (float(n),) + _point(p)

    def _turn(self, rot):
        self.raw.set_rotations(*(_angles(rot) + (0.0, 0.0, 0.0)))

    def _buffer(self):
        return tuple(self.raw.get_vector_buffer(float(k)) for k in range(3))

    def _cast(self, fn, args, rot):
        with _LOCK:
            self._turn(rot)
            t = fn(*args)
            if t < 0.0:
                return None
            return t, self._buffer()

    def _moved(self, fn, args, rot, what):
        with _LOCK:
            self._turn(rot)
            if fn(*args) < 0.0:
                raise QueryRefusedError("%s refused: the model number names no model, or an input is "
                                        "not finite" % what)
            return self._buffer(), self.contacts()


def _point(p):
    x, y, z = p
    return float(x), float(y), float(z)


def _angles(r):
    return (0.0, 0.0, 0.0) if r is None else _point(r)


def _is_numpy(x):
    return type(x).__module__.split(".")[0] == "numpy"


def _doubles(x):
    """A ctypes array of doubles from nested sequences or a NumPy array, flattened."""
    if _is_numpy(x):
        flat = x.astype("float64", copy=False).ravel(order="C")
        if not flat.flags["C_CONTIGUOUS"]:
            flat = flat.copy()
        out = (ctypes.c_double * flat.size)()
        ctypes.memmove(out, flat.ctypes.data, flat.size * 8)
        return out
    values = []
    _flatten(x, values)
    return (ctypes.c_double * len(values))(*values)


def _flatten(x, out):
    for item in x:
        if isinstance(item, (int, float)) or _is_numpy(item) and getattr(item, "ndim", 1) == 0:
            out.append(float(item))
        else:
            _flatten(item, out)


def _indices(faces, nv):
    """A ctypes array of 32-bit indices, each checked to name one of the nv vertices
    before it is narrowed (ctypes would wrap a larger number silently)."""
    if _is_numpy(faces):
        flat = faces.ravel()
        if flat.size and (flat.dtype.kind not in "iu" or flat.min() < 0 or flat.max() >= nv):
            raise ValueError("every face index must be a whole number from 0 to %d" % (nv - 1))
        values = [int(i) for i in flat.tolist()]
    else:
        raw = []
        _flatten_ints(faces, raw)
        values = raw
    for i in values:
        if not 0 <= i < nv:
            raise ValueError("face index %d names no vertex (there are %d)" % (i, nv))
    return (ctypes.c_int32 * len(values))(*values)


def _flatten_ints(x, out):
    for item in x:
        if isinstance(item, bool):
            raise ValueError("a face index must be a whole number, not %r" % (item,))
        if isinstance(item, int):
            out.append(item)
        elif isinstance(item, float):
            raise ValueError("a face index must be a whole number, not %r" % (item,))
        else:
            _flatten_ints(item, out)
