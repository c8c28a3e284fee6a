"""A test rig's check of a sensor: 50 readings, and the mean and noise of channel X within limits.

    pytest test_rig.py
"""
import pytest

import qtx4720

MEAN_PF = (2.2, 2.4)   # where this sensor's channel X must stand
MAX_STD_PF = 0.02      # and how much it may scatter


@pytest.fixture(scope="module")
def board():
    with qtx4720.open() as b:
        b.setup(x_mode="se", auto_calibration=True)
        yield b


def test_channel_x_is_within_its_limits(board):
    run = board.measure(count=50, store=False)
    assert run.end == "complete"
    x = run.stats()["x"]
    assert x.count == 50
    assert MEAN_PF[0] <= x.mean <= MEAN_PF[1], f"mean {x.mean:.4f} pF"
    assert x.std <= MAX_STD_PF, f"std {x.std:.4f} pF"
