# The library under test: the file COLLIDE3D_LIBRARY names (the build's test sets it to
# build/linux/bin/libcollide3d.so); without it, the package's own search.
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
# The package from this source tree unless an installed one is asked for.
if not os.environ.get("COLLIDE3D_TEST_INSTALLED"):
    sys.path.insert(0, os.path.dirname(HERE))

import collide3d  # noqa: E402


@pytest.fixture(scope="session")
def lib():
    return collide3d.Library()
