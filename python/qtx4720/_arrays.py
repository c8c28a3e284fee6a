"""Arrays the library fills: numpy arrays when numpy can be imported, else array.array. numpy is
imported on first use, so that `import qtx4720` stays quick."""
import array
import ctypes
import importlib.util

_TYPECODES = {"f8": "d", "u2": "H", "i4": "i", "i8": "q"}
_numpy = None
_numpy_checked = False


def numpy():
    """The numpy module, or None when it cannot be imported."""
    global _numpy, _numpy_checked
    if not _numpy_checked:
        _numpy_checked = True
        try:
            if importlib.util.find_spec("numpy") is not None:
                import numpy as module
                _numpy = module
        except ImportError:
            pass
    return _numpy


def empty(count, kind):
    """`count` zeroed entries of kind "f8", "u2", "i4" or "i8"."""
    np = numpy()
    if np is not None:
        return np.zeros(count, dtype=kind)
    code = _TYPECODES[kind]
    return array.array(code, bytes(array.array(code).itemsize * count))


def address(values):
    """The address of the first entry, for the library to write into (None when empty)."""
    if len(values) == 0:
        return None
    np = numpy()
    if np is not None and isinstance(values, np.ndarray):
        return values.ctypes.data
    return values.buffer_info()[0]


def as_doubles(values):
    """The values as a contiguous double array the library can read."""
    np = numpy()
    if np is not None and isinstance(values, np.ndarray):
        return np.ascontiguousarray(values, dtype="f8")
    return values if getattr(values, "typecode", None) == "d" else array.array("d", values)


def truncate(values, count):
    return values[:count] if len(values) != count else values
