"""The ctypes binding of libqtx4720 (qtx4720.h): structures, prototypes and the loading."""
import ctypes
import os

from . import _config

SONAME = "libqtx4720.so.1"

OK = 0
ERROR_ARGUMENT = -1
ERROR_LIBRARY = -2
ERROR_NO_BOARD = -3
ERROR_BOARD_LOST = -4
ERROR_STATE = -5
ERROR_STORE = -6
ERROR_NO_RUN = -7
ERROR_MEMORY = -8

MODE_OFF, MODE_SE, MODE_DIFF = 0, 1, 2
GIVEN_X_CALIB, GIVEN_Y_CALIB = 0x01, 0x02
GIVEN_X_POS, GIVEN_X_NEG, GIVEN_Y_POS, GIVEN_Y_NEG = 0x04, 0x08, 0x10, 0x20
GIVEN_Y_LOW, GIVEN_Y_HIGH = 0x40, 0x80
READING_RESULT, READING_DETECTION, READING_WATCH = 0, 1, 2


class Setup(ctypes.Structure):
    _fields_ = [("x_mode", ctypes.c_int), ("y_mode", ctypes.c_int), ("auto_calibration", ctypes.c_int),
                ("auto_adjust", ctypes.c_int), ("given", ctypes.c_uint), ("x_calib", ctypes.c_longlong),
                ("y_calib", ctypes.c_longlong), ("x_pos", ctypes.c_double), ("x_neg", ctypes.c_double),
                ("y_pos", ctypes.c_double), ("y_neg", ctypes.c_double)]


class Measure(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int), ("average", ctypes.c_int), ("interval", ctypes.c_int),
                ("startup", ctypes.c_int), ("store", ctypes.c_int), ("store_path", ctypes.c_char_p),
                ("timeout_ms", ctypes.c_uint)]


class Watch(ctypes.Structure):
    _fields_ = [("interrupt_time", ctypes.c_int), ("x_low", ctypes.c_double), ("x_high", ctypes.c_double),
                ("given", ctypes.c_uint), ("y_low", ctypes.c_double), ("y_high", ctypes.c_double),
                ("store", ctypes.c_int), ("store_path", ctypes.c_char_p), ("timeout_ms", ctypes.c_uint)]


class CReading(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("measure", ctypes.c_int), ("elapsed_s", ctypes.c_double),
                ("time_ms", ctypes.c_int64), ("has_y", ctypes.c_int), ("hit", ctypes.c_int),
                ("x_raw", ctypes.c_uint), ("y_raw", ctypes.c_uint), ("x_pf", ctypes.c_double),
                ("y_pf", ctypes.c_double)]


class Columns(ctypes.Structure):
    _fields_ = [("x_pf", ctypes.c_void_p), ("y_pf", ctypes.c_void_p), ("x_raw", ctypes.c_void_p),
                ("y_raw", ctypes.c_void_p), ("elapsed_s", ctypes.c_void_p), ("measure", ctypes.c_void_p),
                ("time_ms", ctypes.c_void_p), ("hit", ctypes.c_void_p)]


class RunInfo(ctypes.Structure):
    _fields_ = [("id", ctypes.c_longlong), ("uid", ctypes.c_char * 40), ("started", ctypes.c_char * 32),
                ("ended", ctypes.c_char * 32), ("end", ctypes.c_char * 16), ("state", ctypes.c_char * 16),
                ("front_end", ctypes.c_char * 16), ("mode", ctypes.c_char * 16), ("channel_y", ctypes.c_int),
                ("readings", ctypes.c_longlong), ("results", ctypes.c_longlong),
                ("program_version", ctypes.c_char * 32)]


class Stats(ctypes.Structure):
    _fields_ = [("count", ctypes.c_longlong), ("mean", ctypes.c_double), ("std", ctypes.c_double),
                ("min", ctypes.c_double), ("max", ctypes.c_double), ("p2p", ctypes.c_double)]


_P = ctypes.c_void_p
_INT = ctypes.c_int
_SIZE = ctypes.c_size_t
_PROTOTYPES = {
    "qtx4720_version": (ctypes.c_uint, []),
    "qtx4720_version_str": (ctypes.c_char_p, []),
    "qtx4720_error": (ctypes.c_char_p, [_P]),
    "qtx4720_free": (None, [_P]),
    "qtx4720_open": (_INT, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_P)]),
    "qtx4720_close": (None, [_P]),
    "qtx4720_setup_init": (None, [ctypes.POINTER(Setup)]),
    "qtx4720_send_setup": (_INT, [_P, ctypes.POINTER(Setup)]),
    "qtx4720_measure_init": (None, [ctypes.POINTER(Measure)]),
    "qtx4720_watch_init": (None, [ctypes.POINTER(Watch)]),
    "qtx4720_start_measure": (_INT, [_P, ctypes.POINTER(Measure), ctypes.POINTER(_P)]),
    "qtx4720_start_watch": (_INT, [_P, ctypes.POINTER(Watch), ctypes.POINTER(_P)]),
    "qtx4720_wait": (_INT, [_P, _INT, _P, _P]),
    "qtx4720_stop": (None, [_P]),
    "qtx4720_run_count": (_SIZE, [_P]),
    "qtx4720_run_readings_total": (_SIZE, [_P]),
    "qtx4720_run_last": (_INT, [_P, ctypes.POINTER(CReading)]),
    "qtx4720_run_results": (_SIZE, [_P, _SIZE, _SIZE, ctypes.POINTER(CReading)]),
    "qtx4720_run_columns": (_SIZE, [_P, _SIZE, _SIZE, ctypes.POINTER(Columns)]),
    "qtx4720_run_end": (ctypes.c_char_p, [_P]),
    "qtx4720_run_id": (ctypes.c_longlong, [_P]),
    "qtx4720_run_store_failure": (ctypes.c_char_p, [_P]),
    "qtx4720_run_results_file": (_INT, [_P, ctypes.POINTER(_P), ctypes.POINTER(_SIZE)]),
    "qtx4720_run_free": (None, [_P]),
    "qtx4720_statistics": (None, [_P, _SIZE, ctypes.POINTER(Stats)]),
    "qtx4720_store_open": (_INT, [ctypes.c_char_p, ctypes.POINTER(_P)]),
    "qtx4720_store_close": (None, [_P]),
    "qtx4720_store_error": (ctypes.c_char_p, [_P]),
    "qtx4720_store_runs": (_INT, [_P, ctypes.POINTER(RunInfo), _SIZE, ctypes.POINTER(_SIZE)]),
    "qtx4720_store_run_info": (_INT, [_P, ctypes.c_longlong, ctypes.POINTER(RunInfo)]),
    "qtx4720_store_read": (_INT, [_P, ctypes.c_longlong, _SIZE, ctypes.POINTER(Columns), ctypes.POINTER(_SIZE)]),
    "qtx4720_store_results_file": (_INT, [_P, ctypes.c_longlong, ctypes.POINTER(_P), ctypes.POINTER(_SIZE)]),
}

_lib = None


class LoadFailure(Exception):
    """The library could not be loaded; the package turns it into LibraryError."""


def candidates():
    """Where libqtx4720 is looked for, in order: QTX4720_LIBRARY alone when it is set, else the
    build tree's library (when this package is the build tree's), then the SONAME."""
    named = os.environ.get("QTX4720_LIBRARY")
    if named:
        return [named]
    found = []
    if _config.LIBRARY:
        found.append(_config.LIBRARY)
    found.append(SONAME)
    return found


def load():
    """The bound library, loaded on first use."""
    global _lib
    if _lib is not None:
        return _lib
    tried = []
    for name in candidates():
        try:
            library = ctypes.CDLL(name)
        except OSError as error:
            tried.append(f"{name} ({error})")
            continue
        try:
            for function, (restype, argtypes) in _PROTOTYPES.items():
                entry = getattr(library, function)
                entry.restype = restype
                entry.argtypes = argtypes
        except AttributeError as error:
            tried.append(f"{name} ({error})")
            continue
        _lib = library
        return _lib
    raise LoadFailure("libqtx4720 could not be loaded; tried " + "; ".join(tried) +
                      ". Set QTX4720_LIBRARY to the library's path.")


def text(value):
    return value.decode("utf-8", "replace") if value else ""


def take_text(pointer, length):
    """A text the library handed out, released after it is copied."""
    try:
        return ctypes.string_at(pointer, length).decode("ascii", "replace")
    finally:
        _lib.qtx4720_free(pointer)
