"""Drive the QTX4720 capacitive sensor board from Python: setups, normal series, interrupt
watches and the run store, over libqtx4720 with ctypes and nothing else.

    import qtx4720
    with qtx4720.open() as board:
        board.setup(x_mode="se")
        run = board.measure(count=50)
        print(run.stats()["x"].mean, run.end)

Arrays are numpy arrays when numpy can be imported, else array.array. The board is waited for
with the GIL released, so another thread may call board.stop(); Ctrl+C during measure() or
watch() ends the run between two exchanges, keeps what was measured (board.last_run, and the
run store) and raises KeyboardInterrupt.
"""
import collections
import ctypes
import threading

from . import _arrays
from . import _lib

__all__ = ["open", "Board", "Run", "RunStore", "Reading", "Detection", "RunInfo", "ChannelStats", "Error",
           "BoardNotFound", "LibraryError", "BoardLost", "RunNotFound"]


class Error(Exception):
    """Base class of this package's errors."""


class BoardNotFound(Error):
    """No board was found (or none at the device node given)."""


class LibraryError(Error):
    """libqtx4720 or the board library could not be loaded; the message names what was tried."""


class BoardLost(Error):
    """The board stopped answering. `run` holds what was measured before, when a run was going on."""

    def __init__(self, message, run=None):
        super().__init__(message)
        self.run = run


class RunNotFound(Error, KeyError):
    """The run store has no run of that id."""

    def __str__(self):
        return str(self.args[0]) if self.args else ""


Reading = collections.namedtuple("Reading", "measure elapsed_s time x_raw x_pf y_raw y_pf")
Reading.__doc__ = ("One result: its measure number (0 in a watch), seconds since the start, the UTC time "
                   "(datetime), and raw counts and pF per channel (y_raw and y_pf None without channel Y).")
Detection = collections.namedtuple("Detection", "channel reading")
Detection.__doc__ = "How a watch ended: the channel that left its window (\"x\", \"y\" or \"xy\") and the reading."
RunInfo = collections.namedtuple(
    "RunInfo", "id uid started ended end state front_end mode channels readings results program_version")
RunInfo.__doc__ = "A run as `qtx4720-cli runs list --format jsonl` lists it."
ChannelStats = collections.namedtuple(
    "ChannelStats", "count mean std min max p2p mean_counts std_counts min_counts max_counts p2p_counts")
ChannelStats.__doc__ = ("A channel's statistics as the logger's summary gives them: in pF, then the same of "
                        "the raw counts. std is the sample standard deviation; NaN where there is nothing.")

_HITS = {1: "x", 2: "y", 3: "xy"}
_MODES = {None: _lib.MODE_OFF, "se": _lib.MODE_SE, "diff": _lib.MODE_DIFF}
_UINT_MAX = 2 ** 32 - 1
_LONGLONG = 2 ** 63 - 1


def _library():
    try:
        return _lib.load()
    except _lib.LoadFailure as failure:
        raise LibraryError(str(failure)) from None


def __getattr__(name):
    # The version is the library's own, read when first asked for.
    if name == "__version__":
        return _library().qtx4720_version_str().decode("ascii")
    raise AttributeError(f"module 'qtx4720' has no attribute {name!r}")


def _raise(code, message, run=None):
    if code == _lib.ERROR_ARGUMENT:
        raise ValueError(message)
    if code == _lib.ERROR_LIBRARY:
        raise LibraryError(message)
    if code == _lib.ERROR_NO_BOARD:
        raise BoardNotFound(message)
    if code == _lib.ERROR_BOARD_LOST:
        raise BoardLost(message, run)
    if code == _lib.ERROR_NO_RUN:
        raise RunNotFound(message)
    if code == _lib.ERROR_MEMORY:
        raise MemoryError(message)
    raise Error(message)


def _encode(path):
    if path is None:
        return None
    import os
    return os.fsencode(path)


def _time(ms):
    import datetime  # only when a reading is made: it costs `import qtx4720` a third of its time
    return datetime.datetime.fromtimestamp(ms / 1000.0, tz=datetime.timezone.utc)


def _reading(c):
    has_y = bool(c.has_y)
    return Reading(c.measure, c.elapsed_s, _time(c.time_ms), c.x_raw, c.x_pf,
                   c.y_raw if has_y else None, c.y_pf if has_y else None)


def _clamp(value, limit):
    return max(-limit, min(limit, value))


def _timeout_ms(timeout):
    if timeout is None:
        return 0
    return int(min(max(float(timeout) * 1000.0, 1.0), _UINT_MAX))


class _Columns:
    """The arrays of a run's results and the C struct that points at them."""

    def __init__(self, count):
        self.x_pf = _arrays.empty(count, "f8")
        self.y_pf = _arrays.empty(count, "f8")
        self.x_raw = _arrays.empty(count, "u2")
        self.y_raw = _arrays.empty(count, "u2")
        self.elapsed_s = _arrays.empty(count, "f8")
        self.measure = _arrays.empty(count, "i4")
        self.time_ms = _arrays.empty(count, "i8")
        self.hit = _arrays.empty(count, "i4")
        names = [name for name, _ in _lib.Columns._fields_]
        self.struct = _lib.Columns(*[_arrays.address(getattr(self, name)) for name in names])

    def truncate(self, count):
        for name, _ in _lib.Columns._fields_:
            setattr(self, name, _arrays.truncate(getattr(self, name), count))


class _Closing:
    """A handle on the library: closed by a with block's end, or when it is collected."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


class Run:
    """A run's results: arrays with one entry per result (x_pf, y_pf, x_raw, y_raw, elapsed_s,
    measure, time_ms), how it ended, and its id in the run store (None when not recorded)."""

    def __init__(self, columns, end, run_id, channel_y, mode, results_file, store_failure=""):
        self.x_pf = columns.x_pf
        self.y_pf = columns.y_pf
        self.x_raw = columns.x_raw
        self.y_raw = columns.y_raw
        self.elapsed_s = columns.elapsed_s
        self.measure = columns.measure
        self.time_ms = columns.time_ms
        self._hit = columns.hit
        self.end = end
        self.id = run_id or None
        self.channel_y = channel_y
        self.mode = mode
        self.store_failure = store_failure
        self._results_file = results_file
        self._readings = None

    def __len__(self):
        return len(self.x_pf)

    def __repr__(self):
        return f"<qtx4720.Run id={self.id} {self.mode} results={len(self)} end={self.end!r}>"

    def _reading(self, i):
        has_y = self.channel_y
        return Reading(int(self.measure[i]), float(self.elapsed_s[i]), _time(int(self.time_ms[i])),
                       int(self.x_raw[i]), float(self.x_pf[i]), int(self.y_raw[i]) if has_y else None,
                       float(self.y_pf[i]) if has_y else None)

    @property
    def readings(self):
        """The results as a list of Reading."""
        if self._readings is None:
            self._readings = [self._reading(i) for i in range(len(self))]
        return self._readings

    @property
    def detection(self):
        """How a watch ended at a detection: Detection(channel, reading); None otherwise."""
        for i in range(len(self) - 1, -1, -1):
            hit = int(self._hit[i])
            if hit:
                return Detection(_HITS.get(hit, "x"), self._reading(i))
        return None

    def stats(self):
        """Per channel ("x", and "y" with channel Y): ChannelStats of the results in pF and counts."""
        lib = _library()

        def of(values):
            out = _lib.Stats()
            doubles = _arrays.as_doubles(values)
            lib.qtx4720_statistics(_arrays.address(doubles), len(doubles), ctypes.byref(out))
            return out

        channels = [("x", self.x_pf, self.x_raw)]
        if self.channel_y:
            channels.append(("y", self.y_pf, self.y_raw))
        result = {}
        for name, pf, raw in channels:
            p, c = of(pf), of(raw)
            result[name] = ChannelStats(p.count, p.mean, p.std, p.min, p.max, p.p2p, c.mean, c.std, c.min, c.max,
                                        c.p2p)
        return result

    def results_file(self):
        """The results file exactly as the window's Save To File writes it (CR LF line ends)."""
        return self._results_file()


def _run_from_handle(handle, channel_y, mode):
    lib = _library()
    count = lib.qtx4720_run_count(handle)
    columns = _Columns(count)
    lib.qtx4720_run_columns(handle, 0, count, ctypes.byref(columns.struct))
    pointer, length = ctypes.c_void_p(), ctypes.c_size_t()
    code = lib.qtx4720_run_results_file(handle, ctypes.byref(pointer), ctypes.byref(length))
    if code:
        _raise(code, "the results file could not be made")
    text = _lib.take_text(pointer, length.value)
    return Run(columns, _lib.text(lib.qtx4720_run_end(handle)), lib.qtx4720_run_id(handle), channel_y, mode,
               lambda: text, _lib.text(lib.qtx4720_run_store_failure(handle)))


class Board(_Closing):
    """An open board. Use open() to get one; close it (or use `with`) when done."""

    # How long one wait in the library lasts at most, so that Ctrl+C is seen soon.
    _POLL_MS = 100

    def __init__(self, library=None, device=None):
        lib = _library()
        # numpy, which a run's arrays use, is imported before the board opens rather than inside
        # the first run's wall time or between opening and the first exchange: it takes longer
        # than several readings' waits (seconds on a busy machine).
        _arrays.numpy()
        handle = ctypes.c_void_p()
        code = lib.qtx4720_open(_encode(library), _encode(device), ctypes.byref(handle))
        if code:
            _raise(code, _lib.text(lib.qtx4720_error(None)))
        self._lib = lib
        self._handle = handle
        self._channel_y = False
        # Held while a call is in the library, so that close() from another thread waits for it
        # (after a stop) instead of freeing the board under it.
        self._busy = threading.RLock()
        self.last_run = None

    def close(self):
        """Ends a run still going on, closes the board. Safe to call again, and from any thread:
        a run another thread is waiting for is stopped first."""
        handle = getattr(self, "_handle", None)
        if not handle:
            return
        self._lib.qtx4720_stop(handle)
        with self._busy:
            if self._handle:
                self._handle = None
                self._lib.qtx4720_close(handle)

    def _check(self, code, run=None):
        if code < 0:
            _raise(code, _lib.text(self._lib.qtx4720_error(self._live())), run)

    def _live(self):
        if not self._handle:
            raise Error("the board is closed")
        return self._handle

    def setup(self, x_mode="se", y_mode=None, x_calib=None, y_calib=None, auto_calibration=False, x_pos=None,
              x_neg=None, y_pos=None, y_neg=None, auto_adjust=False):
        """Sends a setup as the window's Confirm does. Modes are "se" or "diff" (y_mode None: channel
        Y off); calibration constants 0..4095 (None: 0x0800 or, with auto_calibration, the board's);
        adjust capacitances in pF, 0..11.34 in steps of 0.18 (None: the row is not active).
        A refused value raises ValueError naming it and its range; BoardLost when the transfer fails."""
        s = _lib.Setup()
        self._lib.qtx4720_setup_init(ctypes.byref(s))
        s.x_mode = _MODES.get(x_mode, -1) if x_mode is not None else -1
        s.y_mode = _MODES.get(y_mode, -1)
        s.auto_calibration = 1 if auto_calibration else 0
        s.auto_adjust = 1 if auto_adjust else 0
        given = 0
        for name, bit, value in (("x_calib", _lib.GIVEN_X_CALIB, x_calib), ("y_calib", _lib.GIVEN_Y_CALIB, y_calib)):
            if value is not None:
                setattr(s, name, _clamp(int(value), _LONGLONG))
                given |= bit
        for name, bit, value in (("x_pos", _lib.GIVEN_X_POS, x_pos), ("x_neg", _lib.GIVEN_X_NEG, x_neg),
                                 ("y_pos", _lib.GIVEN_Y_POS, y_pos), ("y_neg", _lib.GIVEN_Y_NEG, y_neg)):
            if value is not None:
                setattr(s, name, float(value))
                given |= bit
        s.given = given
        with self._busy:
            self._check(self._lib.qtx4720_send_setup(self._live(), ctypes.byref(s)))
        self._channel_y = y_mode is not None

    @staticmethod
    def _store_fields(struct, store):
        struct.store = 1 if store else 0
        if isinstance(store, (str, bytes)) or hasattr(store, "__fspath__"):
            struct.store_path = _encode(store)

    def measure(self, count=100, average=1, interval=0, startup=0, store=True, on_reading=None, timeout=None):
        """Runs a normal series and returns its Run once it has ended. `interval` is in units of
        940 ms, `startup` in seconds; `store` True records the run in the default run store, a path
        in that store file, False nowhere. on_reading(reading) is called for each result; it may
        call stop(). `timeout` (s) ends the run as stopped after that long."""
        m = _lib.Measure()
        self._lib.qtx4720_measure_init(ctypes.byref(m))
        m.count, m.average, m.interval, m.startup = (int(_clamp(int(v), 2 ** 31 - 1))
                                                     for v in (count, average, interval, startup))
        self._store_fields(m, store)
        m.timeout_ms = _timeout_ms(timeout)
        with self._busy:
            handle = ctypes.c_void_p()
            self._check(self._lib.qtx4720_start_measure(self._live(), ctypes.byref(m), ctypes.byref(handle)))
            return self._drive(handle, on_reading, "normal")

    def watch(self, x_low=-0.5, x_high=0.5, y_low=None, y_high=None, timeout=None, interrupt_time=600, store=True,
              on_reading=None):
        """Watches until a reading leaves its window (limits in pF; channel Y's with channel Y
        only) and returns the Run; run.detection tells which channel and the reading. `timeout`
        (s, None: none) ends the watch as stopped. on_reading(reading) is called for every
        reading, also those inside the window."""
        w = _lib.Watch()
        self._lib.qtx4720_watch_init(ctypes.byref(w))
        w.interrupt_time = int(_clamp(int(interrupt_time), 2 ** 31 - 1))
        w.x_low, w.x_high = float(x_low), float(x_high)
        given = 0
        if y_low is not None:
            w.y_low = float(y_low)
            given |= _lib.GIVEN_Y_LOW
        if y_high is not None:
            w.y_high = float(y_high)
            given |= _lib.GIVEN_Y_HIGH
        w.given = given
        self._store_fields(w, store)
        w.timeout_ms = _timeout_ms(timeout)
        with self._busy:
            handle = ctypes.c_void_p()
            self._check(self._lib.qtx4720_start_watch(self._live(), ctypes.byref(w), ctypes.byref(handle)))
            return self._drive(handle, on_reading, "interrupt")

    def stop(self):
        """Ends the run going on between two exchanges, as the window's Stop does. Any thread."""
        handle = self._handle
        if handle:
            self._lib.qtx4720_stop(handle)

    def _deliver(self, handle, on_reading, seen):
        lib = self._lib
        results = lib.qtx4720_run_count(handle)
        total = lib.qtx4720_run_readings_total(handle)
        if results > seen[0]:
            fresh = (_lib.CReading * (results - seen[0]))()
            got = lib.qtx4720_run_results(handle, seen[0], results - seen[0], fresh)
            seen[0], seen[1] = results, total
            for c in fresh[:got]:
                on_reading(_reading(c))
        elif total > seen[1]:
            seen[1] = total
            last = _lib.CReading()
            if lib.qtx4720_run_last(handle, ctypes.byref(last)):
                on_reading(_reading(last))

    def _drive(self, handle, on_reading, mode):
        lib = self._lib
        pending = None  # KeyboardInterrupt, or what on_reading raised: the run is stopped first
        code = 1
        error = ""
        seen = [0, 0]
        try:
            while True:
                try:
                    # on_reading may close the board: the run handle outlives it.
                    while code == 1 and self._handle:
                        code = lib.qtx4720_wait(self._handle, self._POLL_MS, None, None)
                        if code < 0:
                            error = _lib.text(lib.qtx4720_error(self._handle))
                        if on_reading is not None and pending is None:
                            self._deliver(handle, on_reading, seen)
                    break
                except BaseException as exc:  # noqa: B902 - Ctrl+C ends the run first
                    if pending is None:
                        pending = exc
                    if self._handle:
                        lib.qtx4720_stop(self._handle)
            run = _run_from_handle(handle, self._channel_y, mode)
        finally:
            lib.qtx4720_run_free(handle)
        self.last_run = run
        if pending is not None:
            raise pending
        if code < 0:
            _raise(code, error, run)
        return run


def open(library=None, device=None):  # noqa: A001 - the package's own open, as in the issue
    """Opens the board. `library`: the board library's path or name (None: libAtUsbHid.so found as
    the programs find it); `device`: its device node (None: the first board). Raises BoardNotFound,
    LibraryError."""
    return Board(library, device)


class RunStore(_Closing):
    """The run store, read only: `path` None for the default store ($XDG_DATA_HOME/qtx4720/
    runs.sqlite), else a store file. A file that does not exist holds no runs."""

    def __init__(self, path=None):
        lib = _library()
        handle = ctypes.c_void_p()
        code = lib.qtx4720_store_open(_encode(path), ctypes.byref(handle))
        if code:
            _raise(code, _lib.text(lib.qtx4720_error(None)))
        self._lib = lib
        self._handle = handle
        self.path = path

    def close(self):
        handle = getattr(self, "_handle", None)
        if handle:
            self._handle = None
            self._lib.qtx4720_store_close(handle)

    def _check(self, code):
        if code:
            _raise(code, _lib.text(self._lib.qtx4720_store_error(self._handle)))

    def _live(self):
        if not self._handle:
            raise Error("the run store is closed")
        return self._handle

    @staticmethod
    def _info(c):
        return RunInfo(c.id, _lib.text(c.uid), _lib.text(c.started), _lib.text(c.ended) or None,
                       _lib.text(c.end) or None, _lib.text(c.state), _lib.text(c.front_end), _lib.text(c.mode),
                       ["X", "Y"] if c.channel_y else ["X"], c.readings, c.results, _lib.text(c.program_version))

    def runs(self):
        """The store's runs, newest first, as RunInfo."""
        total = ctypes.c_size_t()
        self._check(self._lib.qtx4720_store_runs(self._live(), None, 0, ctypes.byref(total)))
        infos = (_lib.RunInfo * total.value)()
        self._check(self._lib.qtx4720_store_runs(self._handle, infos, total.value, ctypes.byref(total)))
        return [self._info(c) for c in infos[:total.value]]

    def info(self, run_id):
        """One run's RunInfo; RunNotFound when there is none."""
        c = _lib.RunInfo()
        self._check(self._lib.qtx4720_store_run_info(self._live(), int(run_id), ctypes.byref(c)))
        return self._info(c)

    def run(self, run_id):
        """A stored run's results as a Run (arrays as measure() gives them)."""
        info = self.info(run_id)
        columns = _Columns(info.results)
        read = ctypes.c_size_t()
        self._check(self._lib.qtx4720_store_read(self._handle, info.id, info.results, ctypes.byref(columns.struct),
                                                 ctypes.byref(read)))
        columns.truncate(read.value)

        def results_file(store=self, run_id=info.id):
            pointer, length = ctypes.c_void_p(), ctypes.c_size_t()
            store._check(store._lib.qtx4720_store_results_file(store._live(), run_id, ctypes.byref(pointer),
                                                               ctypes.byref(length)))
            return _lib.take_text(pointer, length.value)

        return Run(columns, info.end or "", info.id, len(info.channels) == 2, info.mode, results_file)
