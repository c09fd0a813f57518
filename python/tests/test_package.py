# The package's tables and loading, checked against sources that do not come from it: the
# hand-written interface table tests/support/abi.txt and the version in CMakeLists.txt.
import os
import re

import pytest

import collide3d
from conftest import REPO


def abi_rows():
    """(name, convention) of each plain name in tests/support/abi.txt."""
    rows = {}
    with open(os.path.join(REPO, "tests", "support", "abi.txt")) as f:
        for line in f:
            words = line.split()
            if words and not words[0].startswith("#") and "@" not in words[0]:
                rows[words[0]] = words[1]
    return rows


def test_32bit_windows_calls_stdcall_through_windll_and_cdecl_through_cdll():
    manifest = collide3d.load_manifest()
    rows = abi_rows()
    kinds = collide3d.loader_kinds(manifest, windows_32bit=True)
    assert set(kinds) == set(rows)
    for name, convention in rows.items():
        assert kinds[name] == ("WinDLL" if convention == "stdcall" else "CDLL"), name
    # Both kinds occur, and the one-call mesh exports are cdecl.
    assert kinds["model_check_collision"] == "WinDLL"
    assert kinds["model_add_triangles"] == "CDLL"


def test_one_convention_elsewhere():
    kinds = collide3d.loader_kinds(collide3d.load_manifest(), windows_32bit=False)
    assert set(kinds.values()) == {"CDLL"}


def test_every_export_is_offered_with_its_types(lib):
    for e in collide3d.load_manifest()["exports"]:
        fn = getattr(lib.raw, e["name"])
        assert fn.__doc__ == e["contract"]
    # An address argument takes a ctypes array; a count travels as a double.
    assert lib.raw.absolute_value(-2.5) == 2.5


def project_version():
    with open(os.path.join(REPO, "CMakeLists.txt")) as f:
        m = re.search(r"project\(\s*collide3d\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", f.read())
    return "%s.%s.%s" % m.groups()


def test_version_is_the_project_version(lib):
    assert lib.version == project_version()
    with open(os.path.join(REPO, "python", "pyproject.toml")) as f:
        assert re.search(r'^version = "([^"]+)"', f.read(), re.M).group(1) == project_version()


def test_a_missing_library_names_the_places_tried_and_how_to_point(monkeypatch, tmp_path):
    missing = str(tmp_path / "nowhere" / "libcollide3d.so")
    with pytest.raises(collide3d.LibraryNotFoundError) as e:
        collide3d.Library(missing)
    assert missing in str(e.value)
    assert "COLLIDE3D_LIBRARY" in str(e.value)
    monkeypatch.setenv("COLLIDE3D_LIBRARY", missing)
    with pytest.raises(collide3d.LibraryNotFoundError) as e:
        collide3d.Library()
    assert "COLLIDE3D_LIBRARY: " + missing in str(e.value)
    # Without either, the package's directory and the system loader, and nothing else.
    monkeypatch.delenv("COLLIDE3D_LIBRARY")
    monkeypatch.chdir(tmp_path)
    try:
        collide3d.Library()
    except collide3d.LibraryNotFoundError as err:
        tried = [line for line in str(err).splitlines() if line.startswith("  ")]
        assert len(tried) == 2
        assert "package directory" in tried[0] and "system loader" in tried[1]


def test_module_docstring_examples_run(lib):
    import doctest
    failures, tried = doctest.testmod(collide3d)
    assert tried > 0 and failures == 0
