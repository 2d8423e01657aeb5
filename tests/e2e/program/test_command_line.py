# The program's command line as a user meets it in a terminal: the help and the version, with or
# without a display, open no window and make no application; with no display at all, or one Qt
# cannot open, one Portuguese line says so and how to run it without a monitor.
#
#   python3 -B -m pytest -rA test_command_line.py --tool=TstVelkoWin
import os
import subprocess

import pytest

NO_DISPLAY = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")


def run_tool(request, *args, **env):
    base = {k: v for k, v in os.environ.items() if k not in NO_DISPLAY}
    base.update(env)
    return subprocess.run([request.config.getoption("--tool"), *args], env=base, capture_output=True,
                          text=True, timeout=60)


@pytest.mark.parametrize("option", ["--help", "-h"])
def test_help_is_printed_in_portuguese_with_no_display(request, option):
    r = run_tool(request, option)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("Uso: TstVelkoWin [opções]\n")
    for text in ("--version", "-platform", "scripts/run.sh --xvfb"):
        assert text in r.stdout
    assert r.stderr == ""


def test_help_with_a_display_opens_nothing(request):
    # A display that no server serves: the help never gets as far as opening it.
    r = run_tool(request, "--help", DISPLAY=":987", QT_QPA_PLATFORM="xcb")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("Uso: ")


def test_version(request):
    r = run_tool(request, "--version")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("TstVelkoWin ")
    version = r.stdout.split()[1]
    assert version[0].isdigit() and "." in version
    assert len(r.stdout.splitlines()) == 1


@pytest.mark.parametrize("env,says", [
    ({}, "precisa de uma tela gráfica"),
    # A platform asked for that cannot be had: Qt gives up, and the program says it in its place.
    ({"QT_QPA_PLATFORM": "xcb"}, "precisa de uma tela gráfica"),
    ({"DISPLAY": ":987"}, "não abriu a tela :987"),
])
def test_without_a_display_one_line_says_how_to_run_it(request, env, says):
    r = run_tool(request, **env)
    assert r.returncode == 1, (r.returncode, r.stderr)
    # That line alone: none of Qt's before it.
    lines = r.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("TstVelkoWin: "), r.stderr
    assert says in lines[0]
    assert "scripts/run.sh --xvfb" in lines[0]


def test_device_help_is_portuguese_throughout(request):
    # The virtual VELKOPAD's help, with no display either: every line Portuguese, Qt's own
    # English options left out.
    env = {k: v for k, v in os.environ.items() if k not in NO_DISPLAY}
    r = subprocess.run([request.config.getoption("--device"), "--help"], env=env, capture_output=True, text=True,
                       timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("Uso: ")
    assert "Opções:" in r.stdout and "--socket" in r.stdout and "Mostra esta ajuda" in r.stdout
    for english in ("Usage", "Options", "Displays", "help on", "including", "generic"):
        assert english not in r.stdout, english
