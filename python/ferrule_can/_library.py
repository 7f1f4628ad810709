"""Finds and loads ferrule's transport library, libfcan.so.

In this order: the directory in $FERRULE_LIB; the library directory that
`cmake --install` wrote into _install.py, relative to this package; the
dynamic loader's own search (LD_LIBRARY_PATH, ld.so.cache).
"""

import ctypes
import os

_NAME = "libfcan.so"


def _candidates():
    env = os.environ.get("FERRULE_LIB")
    if env:
        yield os.path.join(env, _NAME)
    try:
        from . import _install  # written by cmake --install

        here = os.path.dirname(os.path.abspath(__file__))
        yield os.path.normpath(os.path.join(here, _install.LIBDIR_FROM_PACKAGE, _NAME))
    except ImportError:
        pass
    yield _NAME


def load_library():
    errors = []
    for path in _candidates():
        if os.sep in path and not os.path.exists(path):
            errors.append("%s: not found" % path)
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            errors.append(str(e))
    raise OSError("ferrule's transport library %s was not found (%s); set FERRULE_LIB to the "
                  "directory that holds it" % (_NAME, "; ".join(errors)))
