"""The Python package's figures, each beside its baseline measured in the same run:

  measure  board.measure(count=4095, interval=0) against the simulated board with real sleeps:
           wall time over the waits every reading must make (3 exchanges of 20 ms and the 10 ms
           pause between cycles), the logger's goal being at most 1.01.
  store    RunStore.run(id) of a run of 10 million readings into numpy arrays, against reading
           the same rows with Python's sqlite3 module into lists.
  import   `import qtx4720` in a fresh interpreter, against a bare interpreter's start.

Run by scripts/bench with the build tree's package on PYTHONPATH, the simulated board on
LD_LIBRARY_PATH and bench_store named by QTX_BENCH_STORE_TOOL; XDG_DATA_HOME is a scratch
directory.

Usage: python_bench.py measure [readings] | store [readings] | import [runs]
"""
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

import qtx4720

MANDATED_MS_PER_READING = 3 * 20 + 10


def bench_measure(readings):
    # A quiet board, as the logger's benchmark uses: every reading agrees at the first attempt,
    # so the figure is the pacing alone, not the retries noise would add.
    scenario = tempfile.NamedTemporaryFile("w", suffix=".scenario", delete=False)
    scenario.write("noise.sigma 0\nnoise.outlier 0 0\nx.base 1.0\nx.drift 0\ny.base -0.5\ny.drift 0\n")
    scenario.close()
    os.environ["QTX4720_SIM_SCENARIO"] = scenario.name
    try:
        measure_quiet_board(readings)
    finally:
        os.unlink(scenario.name)


def measure_quiet_board(readings):
    with qtx4720.open() as board:
        board.setup(x_mode="se", y_mode="se")
        for store in (False, True):
            start = time.perf_counter()
            run = board.measure(count=readings, interval=0, store=store)
            wall_ms = (time.perf_counter() - start) * 1000
            assert run.end == "complete" and len(run) == readings, run
            mandated_ms = readings * MANDATED_MS_PER_READING
            label = "recorded in the run store" if store else "store=False"
            print(f"board.measure(count={readings}, interval=0), {label}")
            print(f"  wall time {wall_ms:10.1f} ms, mandated waits {mandated_ms:10.1f} ms")
            print(f"  {(wall_ms - mandated_ms) / readings:.3f} ms per reading beyond its waits")
            print(f"  wall / mandated   {wall_ms / mandated_ms:.4f}   (target <= 1.01)")


def fill_store(path, readings, rows_path):
    """A store holding one run of `readings` results: a real run records its row and schema, then
    its readings are replaced by a long series written directly as rows, which the store's own
    packing turns into blocks as a run's end does. `rows_path` keeps the rows as they were, for
    the sqlite3 module to read."""
    with qtx4720.open() as board:
        board.setup(x_mode="se", y_mode="diff")
        run_id = board.measure(count=1, store=path).id
    db = sqlite3.connect(path)
    with db:
        db.execute("DELETE FROM readings WHERE run_id = ?", (run_id,))
        db.execute("DELETE FROM reading_blocks WHERE run_id = ?", (run_id,))
        rows = ((run_id, i + 1, i + 1, 70 * i, 1765000000000 + 70 * i, 2048 + i % 200, (i % 200) / 500.0,
                 2048 - i % 100, -(i % 100) / 1000.0, 1, None) for i in range(readings))
        db.executemany("INSERT INTO readings VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
        db.execute("UPDATE runs SET readings = ?, results = ? WHERE id = ?", (readings, readings, run_id))
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()
    shutil.copyfile(path, rows_path)
    subprocess.run([os.environ["QTX_BENCH_STORE_TOOL"], "pack", path, str(run_id)], check=True)
    return run_id


def bench_store(readings):
    import numpy  # the figure is for numpy arrays
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "runs.sqlite")
        rows_path = os.path.join(scratch, "rows.sqlite")
        started = time.perf_counter()
        run_id = fill_store(path, readings, rows_path)
        print(f"RunStore.run of {readings} readings ({time.perf_counter() - started:.1f} s to write them)")
        package, lists, cpu = [], [], []
        for _ in range(3):
            start, start_cpu = time.perf_counter(), time.process_time()
            run = qtx4720.RunStore(path).run(run_id)
            package.append(time.perf_counter() - start)
            cpu.append(time.process_time() - start_cpu)
            assert len(run) == readings and type(run.x_pf).__name__ == "ndarray"
            del run
            start, start_cpu = time.perf_counter(), time.process_time()
            db = sqlite3.connect(rows_path)
            rows = db.execute("SELECT measure, elapsed_ms, utc_ms, x_raw, x_pf, y_raw, y_pf FROM readings "
                              "WHERE run_id = ? ORDER BY seq", (run_id,)).fetchall()
            columns = [list(column) for column in zip(*rows)]
            lists.append(time.perf_counter() - start)
            cpu.append(time.process_time() - start_cpu)
            assert len(columns[0]) == readings
            del rows, columns
            db.close()
        ours, theirs = statistics.median(package), statistics.median(lists)
        ours_cpu, theirs_cpu = statistics.median(cpu[0::2]), statistics.median(cpu[1::2])
        print(f"  qtx4720.RunStore.run into numpy arrays: {ours:8.3f} s, CPU {ours_cpu:8.3f} s   (target < 2 s)")
        print(f"  sqlite3 module into lists:               {theirs:8.3f} s, CPU {theirs_cpu:8.3f} s")
        print(f"  package / sqlite3   {ours / theirs:.3f} (CPU {ours_cpu / theirs_cpu:.3f})   (target <= 0.2)")
        # What no reader avoids: new arrays of that size, written once. On a virtual machine the
        # first write to fresh memory can cost more than the read itself.
        floor = []
        for _ in range(3):
            start = time.perf_counter()
            arrays = [numpy.zeros(readings, dtype=kind) for kind in ("f8", "f8", "u2", "u2", "f8", "i4", "i8", "i4")]
            for values in arrays:
                values.fill(1)
            floor.append(time.perf_counter() - start)
            del arrays
        memory = statistics.median(floor)
        # The library writes the second half's pages first on a thread of its own, so on two
        # cores a read can take less than one thread writing fresh arrays of that size.
        print(f"  new numpy arrays of that size, each written once by one thread: {memory:8.3f} s   "
              f"(RunStore.run / that: {ours / memory:.3f})")


def bench_import(runs):
    def median_of(code):
        times = []
        for _ in range(runs + 1):
            out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
            times.append(float(out))
        return statistics.median(times[1:])  # the first only warms the caches

    timer = "import time; t = time.perf_counter(); {}; print(time.perf_counter() - t)"
    ours = median_of(timer.format("import qtx4720"))
    baseline = median_of(timer.format("import ctypes, collections, threading"))
    print(f"import qtx4720, median of {runs} fresh interpreters")
    print(f"  import qtx4720:                      {ours * 1000:8.2f} ms   (target < 50 ms)")
    print(f"  the standard modules it uses alone:  {baseline * 1000:8.2f} ms")
    print(f"  qtx4720 / its standard modules   {ours / baseline:.2f}")


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "import"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else None
    if what == "measure":
        bench_measure(count or 4095)
    elif what == "store":
        bench_store(count or 10_000_000)
    else:
        bench_import(count or 9)


if __name__ == "__main__":
    main()
