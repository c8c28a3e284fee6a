"""The Python package over libqtx4720 against the simulated board (real time: 70 ms a reading)."""
import array
import os
import pathlib
import re
import signal
import sqlite3
import statistics
import subprocess
import sys
import threading

import pytest

import qtx4720

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent


def after_time_lines(text):
    return text.split("\r\n", 3)[3]


def test_version_is_the_librarys_and_the_projects():
    version = qtx4720.__version__
    assert re.fullmatch(r"\d+\.\d+(\.\d+)?", version)
    pyproject = (SOURCE / "python" / "pyproject.toml").read_text()
    assert re.search(r'^version = "([^"]+)"', pyproject, re.M).group(1) == version


def test_series_arrays_readings_stats_and_results_file(board, store_path, numpy_present):
    board.setup(x_mode="se", y_mode="diff", auto_calibration=True)
    seen = []
    run = board.measure(count=10, store=store_path, on_reading=seen.append)
    assert run.end == "complete"
    assert isinstance(run.id, int) and run.id > 0
    assert len(run) == 10 and len(seen) == 10
    if numpy_present:
        import numpy
        assert isinstance(run.x_pf, numpy.ndarray) and run.x_raw.dtype == numpy.uint16
    else:
        assert isinstance(run.x_pf, array.array) and run.x_raw.typecode == "H"
    assert list(run.measure) == list(range(1, 11))
    assert [r.measure for r in seen] == list(range(1, 11))
    assert run.readings == seen
    for r in run.readings:
        assert r.x_pf == pytest.approx((r.x_raw - 2048) / 500)
        assert r.y_pf == pytest.approx((r.y_raw - 2048) / 1000)
        assert r.time.tzinfo is not None
    assert list(run.elapsed_s) == sorted(run.elapsed_s)

    stats = run.stats()
    assert set(stats) == {"x", "y"}
    x = stats["x"]
    assert x.count == 10
    assert x.mean == pytest.approx(statistics.mean(run.x_pf), abs=1e-12)
    assert x.std == pytest.approx(statistics.stdev(run.x_pf), abs=1e-12)
    assert x.p2p == pytest.approx(max(run.x_pf) - min(run.x_pf))
    assert x.mean_counts == pytest.approx(statistics.mean(float(v) for v in run.x_raw))
    assert x.p2p_counts == max(run.x_raw) - min(run.x_raw)

    text = run.results_file()
    assert text.startswith("QTX4720 v1.0\r\n")
    assert "Automatic Calibration:;enable;enable;\r\n" in text
    last = run.readings[-1]
    assert f"Measure 0010:; 0x{last.x_raw:04x}; {last.x_pf:.3f}; 0x{last.y_raw:04x}; {last.y_pf:.3f}; \r\n" in text
    assert text.endswith("\r\n\r\n")


def test_without_channel_y_the_y_values_are_empty(board):
    board.setup(x_mode="diff")
    run = board.measure(count=2, store=False)
    assert run.id is None
    assert run.readings[0].y_raw is None and run.readings[0].y_pf is None
    assert all(v != v for v in run.y_pf)  # NaN
    assert set(run.stats()) == {"x"}


def test_stop_from_on_reading_and_from_another_thread(board):
    board.setup()
    stopped = board.measure(count=4095, store=False,
                            on_reading=lambda r: board.stop() if r.measure == 3 else None)
    assert (stopped.end, len(stopped)) == ("stopped", 3)

    def fail(reading):
        if reading.measure == 2:
            raise RuntimeError("rig fault")
    with pytest.raises(RuntimeError, match="rig fault"):
        board.measure(count=4095, store=False, on_reading=fail)
    assert (board.last_run.end, len(board.last_run)) == ("stopped", 2)

    first = threading.Event()
    stopper = threading.Thread(target=lambda: (first.wait(30), board.stop()))
    stopper.start()
    run = board.measure(count=4095, store=False, on_reading=lambda r: first.set())
    stopper.join()
    assert run.end == "stopped" and 1 <= len(run) < 10


def test_close_from_another_thread_or_on_reading_stops_the_run_first():
    board = qtx4720.open()
    board.setup()
    first = threading.Event()
    closer = threading.Thread(target=lambda: (first.wait(30), board.close()))
    closer.start()
    run = board.measure(count=4095, store=False, on_reading=lambda r: first.set())
    closer.join()
    assert run.end == "stopped" and 1 <= len(run) < 10
    with pytest.raises(qtx4720.Error, match="closed"):
        board.measure(count=1)

    board = qtx4720.open()
    board.setup()
    run = board.measure(count=4095, store=False, on_reading=lambda r: board.close())
    assert (run.end, len(run)) == ("stopped", 1)


def test_watch_ends_at_a_detection_or_its_timeout(board):
    board.setup(x_mode="se")  # channel X stands at about 2.3 pF
    w = board.watch(x_low=-0.5, x_high=0.5, store=False)
    assert w.end == "detection"
    assert w.detection.channel == "x"
    assert w.detection.reading.x_pf > 0.5
    assert "Lower Interrupt Limit;-0.500 pF; not active\r\n" in w.results_file()

    board.setup(x_mode="se", x_pos=2.34)  # brings it near 0 pF
    inside = []
    quiet = board.watch(x_low=-2, x_high=2, timeout=1.5, store=False, on_reading=inside.append)
    assert (quiet.end, quiet.detection, len(quiet)) == ("stopped", None, 0)
    assert inside and all(-2 <= r.x_pf <= 2 for r in inside)


@pytest.mark.parametrize("call, field, words", [
    (lambda b: b.setup(x_calib=5000), "x_calib", "between 0 and 4095"),
    (lambda b: b.setup(x_pos=12), "x_pos", "between 0.000 and 11.340 pF"),
    (lambda b: b.setup(y_pos=1.0), "y_pos", "needs channel Y"),
    (lambda b: b.setup(x_neg=1.0), "x_neg", "single-ended channel has no negative"),
    (lambda b: b.setup(x_mode="sideways"), "x_mode", '"se" or "diff"'),
    (lambda b: (b.setup(), b.measure(count=0)), "count", "between 1 and 4095"),
    (lambda b: (b.setup(), b.measure(count=10, average=11)), "average", "bigger or equal Average"),
    (lambda b: (b.setup(), b.watch(x_low=3)), "x_low", "between -2.000 and 2.000 pF"),
    (lambda b: (b.setup(y_mode="se"), b.watch()), "y_low", "give y_low and y_high"),
])
def test_refused_field_raises_value_error_naming_it(board, call, field, words):
    with pytest.raises(ValueError) as refused:
        call(board)
    assert str(refused.value).startswith(field + ": ")
    assert words in str(refused.value)


def test_state_and_library_errors(board):
    with pytest.raises(qtx4720.Error) as no_setup:
        board.measure(count=1)
    assert not isinstance(no_setup.value, ValueError)
    assert "no Setup data" in str(no_setup.value)
    with pytest.raises(qtx4720.LibraryError, match="Could not load: /nonexistent/libAtUsbHid.so"):
        qtx4720.open(library="/nonexistent/libAtUsbHid.so")
    board.close()
    with pytest.raises(qtx4720.Error, match="closed"):
        board.setup()


def test_no_board_and_board_lost(tmp_path, python):
    absent = tmp_path / "absent.scenario"
    absent.write_text("plugged no\n")
    result = python("""
        import qtx4720
        try:
            qtx4720.open()
        except qtx4720.BoardNotFound as e:
            print("BoardNotFound", isinstance(e, qtx4720.Error), e)
        """, {"QTX4720_SIM_SCENARIO": str(absent)})
    assert result.stdout.strip() == "BoardNotFound True no board found", result.stderr

    pulled = tmp_path / "pulled.scenario"
    pulled.write_text("noise.sigma 0\nunplug 1\n")
    result = python("""
        import qtx4720
        board = qtx4720.open()
        board.setup()
        try:
            board.measure(count=4095, store=True)
        except qtx4720.BoardLost as e:
            lost = e.run
            print(lost.end, 0 < len(lost) < 4095, lost.id is not None, e)
        print([(r.end, r.results) for r in qtx4720.RunStore().runs()] == [(lost.end, len(lost))])
        """, {"QTX4720_SIM_SCENARIO": str(pulled)})
    assert result.stdout.splitlines() == ["board-lost True True the board was lost during the run", "True"], \
        result.stderr


def test_run_store_lists_and_reads_back_a_run(board, store_path, numpy_present):
    board.setup(y_mode="se")
    measured = board.measure(count=6, average=2, store=store_path)
    store = qtx4720.RunStore(store_path)
    runs = store.runs()
    assert len(runs) == 1
    info = runs[0]
    assert info._fields == ("id", "uid", "started", "ended", "end", "state", "front_end", "mode", "channels",
                            "readings", "results", "program_version")
    assert (info.id, info.end, info.state, info.mode, info.channels, info.results) == \
        (measured.id, "complete", "ended", "normal", ["X", "Y"], 3)
    assert info.readings == 3 and info.program_version == qtx4720.__version__
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", info.started)

    stored = store.run(measured.id)
    assert list(stored.x_pf) == list(measured.x_pf)
    assert list(stored.y_raw) == list(measured.y_raw)
    assert list(stored.measure) == [2, 4, 6]
    assert stored.readings == measured.readings
    assert stored.end == "complete"
    assert after_time_lines(stored.results_file()) == after_time_lines(measured.results_file())
    with pytest.raises(qtx4720.RunNotFound, match=f"There is no run {measured.id + 1} in "):
        store.run(measured.id + 1)
    assert qtx4720.RunStore(os.path.join(os.path.dirname(store_path), "none.sqlite")).runs() == []


def test_a_run_of_over_a_million_results_reads_back_whole(board, store_path):
    # From a million results on, the library writes the arrays' second half on a second thread
    # while it decodes the first: every entry, both sides of the half and the last, must be right.
    board.setup(y_mode="se")
    run_id = board.measure(count=1, store=store_path).id
    count = (1 << 20) + 5
    db = sqlite3.connect(store_path)
    with db:
        db.execute("DELETE FROM readings WHERE run_id = ?", (run_id,))
        db.execute("DELETE FROM reading_blocks WHERE run_id = ?", (run_id,))
        db.executemany("INSERT INTO readings VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       ((run_id, i + 1, i + 1, 70 * i, 1765000000000 + 70 * i, i % 4096, i / 8.0,
                         4095 - i % 4096, -i / 16.0, 1, None) for i in range(count)))
        db.execute("UPDATE runs SET readings = ?, results = ? WHERE id = ?", (count, count, run_id))
    db.close()
    stored = qtx4720.RunStore(store_path).run(run_id)
    assert len(stored.x_raw) == count
    assert list(stored.measure[::1021]) == list(range(1, count + 1, 1021))
    assert list(stored.x_raw) == [i % 4096 for i in range(count)]
    assert list(stored.y_raw) == [4095 - i % 4096 for i in range(count)]
    assert list(stored.x_pf[::97]) == [i / 8.0 for i in range(0, count, 97)]
    assert list(stored.y_pf[::97]) == [-i / 16.0 for i in range(0, count, 97)]
    assert stored.time_ms[-1] == 1765000000000 + 70 * (count - 1)


def test_default_store_is_used_without_a_path(board, data_home):
    board.setup()
    run = board.measure(count=1)
    assert (data_home / "qtx4720" / "runs.sqlite").exists()
    assert [r.id for r in qtx4720.RunStore().runs()] == [run.id]


def test_ctrl_c_ends_the_run_keeps_it_and_raises_keyboard_interrupt(tmp_path):
    script = """
        import sys, qtx4720
        board = qtx4720.open()
        board.setup()
        def tell(reading):
            if reading.measure == 2:
                print("measuring", flush=True)
        try:
            board.measure(count=4095, store=sys.argv[1], on_reading=tell)
        except KeyboardInterrupt:
            run = board.last_run
            print("KeyboardInterrupt", run.end, len(run), run.id, flush=True)
        """
    store = str(tmp_path / "runs.sqlite")
    child = subprocess.Popen([sys.executable, "-c", __import__("textwrap").dedent(script), store],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "measuring\n"
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    words = out.split()
    assert words[:2] == ["KeyboardInterrupt", "stopped"], err
    count, run_id = int(words[2]), int(words[3])
    assert 2 <= count < 4095
    [info] = qtx4720.RunStore(store).runs()
    assert (info.id, info.end, info.results) == (run_id, "stopped", count)


def test_killed_program_leaves_its_readings_as_an_interrupted_run(tmp_path):
    store = str(tmp_path / "runs.sqlite")
    script = """
        import sys, qtx4720
        board = qtx4720.open()
        board.setup()
        board.measure(count=4095, store=sys.argv[1],
                      on_reading=lambda r: r.measure == 3 and print("measuring", flush=True))
        """
    child = subprocess.Popen([sys.executable, "-c", __import__("textwrap").dedent(script), store],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "measuring\n"
    finally:
        child.kill()
        child.wait()
    [info] = qtx4720.RunStore(store).runs()
    assert (info.end, info.state) == (None, "interrupted")
    # The exchange never waits for the disk, so the reading just handed to the callback may not
    # be committed yet when the process dies; the ones well before it are.
    assert info.results >= 1
    assert len(qtx4720.RunStore(store).run(info.id)) == info.results


def test_build_tree_package_source_package_and_library_override(python, tmp_path):
    import qtx4720._config as config
    built = config.LIBRARY
    assert built and os.path.exists(built)
    # The source tree's package finds nothing by itself; QTX4720_LIBRARY names the library.
    result = python("import qtx4720; print(qtx4720.__version__)",
                    {"PYTHONPATH": str(SOURCE / "python"), "QTX4720_LIBRARY": built})
    assert result.stdout.strip() == qtx4720.__version__, result.stderr
    result = python("""
        import qtx4720
        try:
            qtx4720.open()
        except qtx4720.LibraryError as e:
            print(e)
        """, {"QTX4720_LIBRARY": "/nonexistent/libqtx4720.so.1"})
    assert "/nonexistent/libqtx4720.so.1" in result.stdout and "QTX4720_LIBRARY" in result.stdout, result.stderr


def test_import_needs_neither_numpy_nor_the_library(python):
    result = python("""
        import sys, qtx4720
        print("numpy" in sys.modules, qtx4720._lib._lib is None)
        """, {"QTX4720_LIBRARY": "/nonexistent/libqtx4720.so.1"})
    assert result.stdout.split() == ["False", "True"], result.stderr


def test_numpy_is_imported_when_the_board_opens_not_inside_a_run(python, numpy_present):
    # The import takes longer than several readings' waits: a run's pace must not pay for it.
    if not numpy_present:
        pytest.skip("numpy is made unimportable in this session only")
    result = python("""
        import sys, qtx4720
        with qtx4720.open() as board:
            print("numpy" in sys.modules)
        """)
    assert result.stdout.split() == ["True"], result.stderr


def test_pip_installs_the_package_offline_into_a_virtual_environment(tmp_path, python):
    import shutil
    source = tmp_path / "source"
    shutil.copytree(SOURCE / "python", source)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True, timeout=120)
    pip = subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "--no-index", "--no-build-isolation",
                          "--no-deps", "--quiet", str(source)], capture_output=True, text=True, timeout=180,
                         env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    assert pip.returncode == 0, pip.stderr
    import qtx4720._config as config
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["QTX4720_LIBRARY"] = config.LIBRARY
    result = subprocess.run([str(venv / "bin" / "python"), "-c",
                             "import qtx4720; print(qtx4720.__file__, qtx4720.__version__)"],
                            capture_output=True, text=True, env=env, cwd=str(tmp_path), timeout=60)
    where, version = result.stdout.split()
    assert where.startswith(str(venv)) and version == qtx4720.__version__, result.stderr
