"""The package's tests run against the simulated board: CTest puts the build tree's package on
PYTHONPATH and the simulated libAtUsbHid.so on LD_LIBRARY_PATH, so qtx4720.open() finds it as
the programs would. --without-numpy makes numpy unimportable for the whole session."""
import os
import subprocess
import sys
import textwrap

import pytest


def pytest_addoption(parser):
    parser.addoption("--without-numpy", action="store_true", help="run as if numpy were not installed")


def pytest_configure(config):
    if config.getoption("--without-numpy"):
        # An entry of None makes `import numpy` fail and find_spec("numpy") answer None.
        sys.modules["numpy"] = None


@pytest.fixture(autouse=True)
def data_home(tmp_path, monkeypatch):
    """No test writes into the user's own run store."""
    home = tmp_path / "xdg-data"
    home.mkdir()
    monkeypatch.setenv("XDG_DATA_HOME", str(home))
    return home


@pytest.fixture
def numpy_present(request):
    return not request.config.getoption("--without-numpy")


@pytest.fixture
def board():
    import qtx4720
    with qtx4720.open() as b:
        yield b


@pytest.fixture
def store_path(tmp_path):
    return str(tmp_path / "runs.sqlite")


def run_python(code, env_extra=None, timeout=60, **kwargs):
    """Runs `code` in a fresh interpreter with this one's environment (plus env_extra)."""
    env = dict(os.environ)
    env.update(env_extra or {})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=timeout, **kwargs)


@pytest.fixture
def python():
    return run_python
