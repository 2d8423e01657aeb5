"""Tests pos (pos.c) with pytest, each test on a private hidden virtual VELKOPAD (the velkopad
plugin's fixtures: velkopad drives the device, velkopad_run starts the program beside it).
No display, no sleeps: each step waits for what the program does, checked by the device.

    pytest test_pos.py               # builds pos.c with pkg-config's velkowin
    POS=./pos pytest test_pos.py     # or tests a program already built

A failing test keeps the device's events, state and a picture of its display (named in the
report's "velkopad" section, and in --junitxml's properties).
"""
import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def pos(tmp_path_factory):
    if os.environ.get("POS"):
        return os.path.abspath(os.environ["POS"])
    program = tmp_path_factory.mktemp("pos") / "pos"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "velkowin"],
                           capture_output=True, text=True, check=True).stdout.split()
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pos.c")
    subprocess.run(["cc", "-std=c99", source, *flags, "-o", str(program)], check=True)
    return str(program)


@pytest.mark.parametrize("sample, line1, line2, beeps", [
    ("completo", "APROVADO", "CARTAO FINAL 1111", 0),
    ("erro", "ERRO DE LEITURA", "", 1),
])
def test_sale(velkopad, velkopad_run, pos, sample, line1, line2, beeps):
    program = velkopad_run(pos)
    # The prompt is shown and the reader on: only now is a swipe read.
    velkopad.wait("reader=1", "line1~^PASSE O CARTAO", timeout=5)
    velkopad.swipe(sample=sample)
    # Everything the program sent has reached the device once it has gone.
    velkopad.wait("event=disconnect", since=1, timeout=5)
    assert program.wait(timeout=5) == 0

    state = velkopad.state()
    assert (state["line1"].rstrip(), state["line2"].rstrip()) == (line1, line2)
    # It closed the reader before it went.
    assert not state["reader"] and state["hosts"] == 0
    events = list(velkopad.events())
    assert sum(e["type"] == "switch" and e["name"] == "buzzer" and e["value"]
               for e in events) == beeps
    # The card's number is masked in the events.
    assert all(e["number"] == "411111******1111" for e in events if e["type"] == "card")
