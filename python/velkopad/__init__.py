"""The virtual VELKOPAD from Python: a control connection to a running device.

    import velkopad
    with velkopad.Device() as pad:          # $VELKO_SOCKET, or the user's default socket
        pad.press("F1", "ENT")
        pad.type("1234\\n")
        pad.swipe(sample="completo")
        state = pad.wait("line1~^APROVADO", timeout=5)
        for event in pad.events(since=1):
            print(event["type"])

One connection per Device, kept across calls (the device closes an idle one after 30 s; it is
made again on the next call). Standard library only. Every failure is a VelkopadError whose
`code` is the one velkopad-ctl --json gives for it and whose `status` is velkopad-ctl's exit
status for it:
    1  refused, no_answer, invalid_answer, another_user, permission_denied
    2  usage                       (a wait's condition the device refuses too)
    3  no_device
    4  busy, no_room               (no room for another connection, or for another wait)
    5  timeout                     (WaitTimeout)
    7  lost                        (a wait from an event the device no longer keeps)
"""

import json
import os
import select
import socket as _socket
import stat
import struct
import time

__all__ = [
    "Device",
    "VelkopadError",
    "UsageError",
    "NoDevice",
    "Busy",
    "Refused",
    "NoAnswer",
    "InvalidAnswer",
    "AnotherUser",
    "PermissionDenied",
    "NoRoom",
    "WaitTimeout",
    "Lost",
    "default_socket",
    "SAMPLES",
]

PROTOCOL_VERSION = 1
# How long a command's answer may take (velkopad-ctl's own figure), in seconds.
ANSWER_S = 3.0
# The most the device waits on a condition, in seconds.
MAX_WAIT_S = 3600.0
MAX_TEXT = 1024
MAX_CONDITIONS = 32

# The sample cards of velkopad-ctl swipe --sample: their tracks, or None for the bad read.
SAMPLES = {
    "completo": ("B4111111111111111^TESTE/CARTAO^2912101000000000",
                 "4111111111111111=29121010000000000",
                 "011234567890123456789=000000000000000000000000000000000000000000000000000000000000"),
    "trilha2": ("", "5555555555554444=30121010000000000", ""),
    "erro": None,
}

_KEYS = {f"F{i}" for i in range(1, 33)} | {str(i) for i in range(10)} | {"00", "ENT"} | \
    {f"PIN{i}" for i in range(10)} | {"PINENTER", "PINCLEAR"}
_NUMBERS = {"row", "column", "width", "hosts", "covered", "swipes"}
_FLAGS = {"scroll", "buzzer", "keybeep", "reader", "pin", "echo", "echoast", "echoint", "kbd",
          "numlock", "capslock", "plugged"}
_DISPLAY = {"line1", "line2"}


class VelkopadError(Exception):
    """A call the device did not do. code and status as velkopad-ctl --json and its exit."""

    code = "refused"
    status = 1

    def __init__(self, message, code=None):
        super().__init__(message)
        if code is not None:
            self.code = code


class UsageError(VelkopadError, ValueError):
    """The call's arguments are wrong: found before sending, or (a wait's condition, or its
    since past the device's last event) told by the device."""

    code = "usage"
    status = 2


class NoDevice(VelkopadError, ConnectionError):
    code = "no_device"
    status = 3


class Busy(VelkopadError, ConnectionError):
    code = "busy"
    status = 4


class Refused(VelkopadError):
    code = "refused"
    status = 1


class NoAnswer(Refused):
    code = "no_answer"


class InvalidAnswer(Refused):
    code = "invalid_answer"


class AnotherUser(Refused, PermissionError):
    """What listens on the socket runs as another user: nothing is said to it."""

    code = "another_user"


class PermissionDenied(Refused, PermissionError):
    """This user may not open the socket or search its folder."""

    code = "permission_denied"


class NoRoom(VelkopadError):
    """The device has no memory for another wait now; one may end first."""

    code = "no_room"
    status = 4


class Lost(VelkopadError):
    """A wait from an event number the device no longer keeps: what happened then is unknown."""

    code = "lost"
    status = 7


class WaitTimeout(VelkopadError, TimeoutError):
    """A wait whose conditions did not all hold in time; state is the device's state then."""

    code = "timeout"
    status = 5

    def __init__(self, message, state=None):
        super().__init__(message)
        self.state = state


def default_socket():
    """The socket the device library and velkopad-ctl use: $VELKO_SOCKET, or the user's."""
    given = os.environ.get("VELKO_SOCKET")
    if given:
        return given
    uid = os.geteuid()
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    try:
        st = os.stat(runtime) if runtime.startswith("/") else None
    except OSError:
        st = None
    if st and stat.S_ISDIR(st.st_mode) and st.st_uid == uid and not st.st_mode & 0o022:
        return runtime + "/tstvelkowin/velkopad.sock"
    folder = f"/tmp/tstvelkowin-{uid}"
    home = os.environ.get("HOME", "")
    try:
        taken = os.lstat(folder)
        if (not stat.S_ISDIR(taken.st_mode) or taken.st_uid != uid) and home.startswith("/"):
            h = os.stat(home)
            if stat.S_ISDIR(h.st_mode) and h.st_uid == uid:
                folder = home + "/.tstvelkowin"
    except OSError:
        pass
    return folder + "/velkopad.sock"


def _escape(data: bytes) -> str:
    """A text field: every byte outside ! to ~, and % itself, as %XX."""
    return "".join(chr(b) if 0x21 <= b <= 0x7E and b != 0x25 else f"%{b:02X}" for b in data)


def _unescape(field: str) -> bytes:
    out = bytearray()
    i = 0
    while i < len(field):
        if field[i] == "%":
            out.append(int(field[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(ord(field[i]))
            i += 1
    return bytes(out)


def _state(fields):
    """A STATE answer's fields as a dict: numbers as int, flags as bool, the display's lines as
    text, the uncovered keys as a list."""
    state = {}
    for field in fields:
        key, _, raw = field.partition("=")
        value = _unescape(raw)
        if key in _NUMBERS:
            state[key] = int(value)
        elif key in _FLAGS:
            state[key] = value == b"1"
        elif key == "uncovered":
            state[key] = value.decode("ascii").split(",") if value else []
        elif key in _DISPLAY:
            state[key] = value.decode("cp1252", errors="replace")
        else:
            state[key] = value.decode("utf-8", errors="surrogateescape")
    return state


def _why_not_allowed(path):
    """Why this user may not open the socket: its folder not private to the user, or else the
    socket's own permissions."""
    folder = os.path.dirname(path) or "."
    try:
        st = os.lstat(folder)
    except FileNotFoundError:
        st = None
    except OSError as error:
        return f"não foi possível examinar {folder}: {error.strerror}"
    if st is not None:
        if not stat.S_ISDIR(st.st_mode):
            return f"{folder} não é uma pasta"
        if st.st_uid != os.geteuid() or st.st_mode & 0o077:
            return f"{folder} deve pertencer a este usuário, com modo 0700"
    return "o socket não pode ser aberto por este usuário"


class _Connection:
    """One control connection: whole lines in and out, each wait bounded."""

    def __init__(self, path, timeout):
        self.path = path
        self._buffer = b""
        end = time.monotonic() + timeout
        while True:
            try:
                self._sock = _socket.socket(_socket.AF_UNIX, _socket.SOCK_STREAM)
                self._sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError) as error:
                self._sock.close()
                if time.monotonic() >= end:
                    raise NoDevice(f"nenhum VELKOPAD virtual responde em {path} ({error.strerror})")
                time.sleep(0.02)
            except PermissionError:
                self._sock.close()
                raise PermissionDenied(f"sem permissão para usar o VELKOPAD virtual em {path}: "
                                       + _why_not_allowed(path)) from None
            except OSError as error:
                self._sock.close()
                raise NoDevice(f"nenhum VELKOPAD virtual responde em {path} ({error.strerror})")
        # Only a device of our own user is spoken to.
        creds = self._sock.getsockopt(_socket.SOL_SOCKET, _socket.SO_PEERCRED,
                                      struct.calcsize("3i"))
        self.pid, uid, _ = struct.unpack("3i", creds)
        if uid != os.geteuid():
            self.close()
            raise AnotherUser(f"o VELKOPAD virtual em {path} roda como outro usuário; só o "
                              "próprio usuário pode usá-lo")
        self.send(f"HELLO {PROTOCOL_VERSION} CONTROL")
        hello = self.line(ANSWER_S)
        if hello is None:
            self.close()
            raise NoAnswer("o aparelho não respondeu")
        if hello[0] == "ERR":
            self.close()
            why = _unescape(hello[1]).decode("utf-8", "replace") if len(hello) > 1 else ""
            if why.startswith("ocupado"):
                raise Busy(f"o VELKOPAD virtual em {path} está ocupado ({why})")
            raise Refused(f"o VELKOPAD virtual em {path} recusou a conexão: {why}")
        if hello != ["HELLO", str(PROTOCOL_VERSION), "DEVICE"]:
            self.close()
            raise InvalidAnswer("resposta inesperada do aparelho")

    def close(self):
        self._sock.close()

    def close_for_reading(self):
        """Ends a read in another thread (it sees the end of the connection)."""
        try:
            self._sock.shutdown(_socket.SHUT_RDWR)
        except OSError:
            pass

    def closed_by_device(self):
        """The device has closed the connection (an idle one, after its deadline)."""
        if self._sock.fileno() < 0:
            return True
        readable, _, _ = select.select([self._sock], [], [], 0)
        if not readable:
            return False
        try:
            return self._sock.recv(1, _socket.MSG_PEEK) == b""
        except OSError:
            return True

    def send(self, *words):
        self._sock.sendall((" ".join(words) + "\n").encode("ascii"))

    def line(self, timeout):
        """The next line's fields, or None at the timeout or once the device closed."""
        end = None if timeout is None else time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = None if end is None else max(0.0, end - time.monotonic())
            readable, _, _ = select.select([self._sock], [], [], left)
            if not readable:
                return None
            chunk = self._sock.recv(65536)
            if not chunk:
                return None
            self._buffer += chunk
        raw, _, self._buffer = self._buffer.partition(b"\n")
        return raw.rstrip(b"\r").decode("ascii", "replace").split(" ")


class Device:
    """A running virtual VELKOPAD, through one control connection.

    socket: the device's socket path (default: as the device library finds it).
    connect_timeout: how long to wait for a device that is still starting, in seconds.
    """

    def __init__(self, socket=None, connect_timeout=0.0):
        self.socket = socket or default_socket()
        self._connect_timeout = connect_timeout
        self._conn = _Connection(self.socket, connect_timeout)

    # Connection.

    def close(self):
        if self._conn:
            self._conn.close()
            self._conn = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def pid(self):
        """The device program's process id."""
        return self._connection().pid

    def _connection(self):
        if self._conn is None or self._conn.closed_by_device():
            if self._conn:
                self._conn.close()
            self._conn = None
            self._conn = _Connection(self.socket, 0)
        return self._conn

    def _ask(self, verb, *fields, what=None, timeout=ANSWER_S):
        """Sends one command; the answer's fields, or a VelkopadError for ERR or silence."""
        conn = self._connection()
        conn.send(verb, *fields)
        answer = conn.line(timeout)
        what = what or verb.lower()
        if answer is None:
            raise NoAnswer(f"{what}: o aparelho não respondeu")
        if answer[0] == "ERR":
            raise Refused(f"{what}: " + _unescape(answer[1]).decode("utf-8", "replace"))
        if answer[0] not in ("OK", "STATE"):
            raise InvalidAnswer(f"{what}: resposta inesperada do aparelho")
        return answer

    # The device's state and its keys, cards and cable.

    def state(self):
        """The device's state as a dict (line1, line2, row, column, reader, kbd, ...)."""
        answer = self._ask("STATE")
        if answer[0] != "STATE":
            raise InvalidAnswer("state: resposta inesperada do aparelho")
        return _state(answer[1:])

    def press(self, *keys):
        """Presses keys one after the other: F1-F32, 0-9, 00, ENT, PIN0-PIN9, PINENTER, PINCLEAR."""
        if not keys:
            raise UsageError("press: falta o nome da tecla")
        for key in keys:
            if not isinstance(key, str) or key.upper() not in _KEYS:
                raise UsageError(f"tecla desconhecida {key!r}")
        for key in keys:
            self._ask("PRESS", _escape(key.encode("ascii")), what=f"press {key}")

    def type(self, text):
        """Presses the keys whose outputs make text ("\\n" for Enter)."""
        try:
            data = text.replace("\n", "\r").encode("cp1252")
        except UnicodeEncodeError as error:
            raise Refused(f"type: o caractere na posição {error.start + 1} do texto não existe "
                          "em Windows-1252, nenhuma tecla o envia") from None
        if len(data) > MAX_TEXT:
            raise UsageError(f"type: texto com mais de {MAX_TEXT} caracteres")
        self._ask("TYPE", _escape(data))

    def swipe(self, sample=None, *, track1=None, track2=None, track3=None):
        """Swipes a sample card (SAMPLES) or a card with these tracks' data."""
        tracks = (track1, track2, track3)
        given = any(t is not None for t in tracks)
        if (sample is None) == (not given):
            raise UsageError("swipe: use sample ou as trilhas, uma das duas formas")
        if sample is not None:
            if sample not in SAMPLES:
                raise UsageError(f"swipe: amostra desconhecida {sample!r}; as amostras são: "
                                 + ", ".join(SAMPLES))
            if SAMPLES[sample] is None:
                return self.badread()
            tracks = SAMPLES[sample]
        fields = [_escape((t or "").encode("ascii", errors="replace")) for t in tracks]
        self._ask("SWIPE", *fields, what="swipe recusado")

    def badread(self):
        """Swipes a card that reads badly."""
        self._ask("BADREAD", what="badread recusado")

    def unplug(self):
        self._ask("UNPLUG")

    def plug(self):
        self._ask("PLUG")

    def reset(self):
        """The power-on state (display, switches, coverage); key map, cable and programs stay."""
        self._ask("RESET")

    def keys_to(self, mode):
        """Where the keys go: "program" (the device library's programs) or "desktop"."""
        if mode not in ("program", "desktop"):
            raise UsageError("keys-to: use program ou desktop")
        self._ask("KEYSTO", mode, what="keys-to")

    # The device as a test instrument.

    def wait(self, *conditions, timeout=5.0, since=0):
        """Waits until every condition holds (FIELD=VALUE, FIELD~REGEX, event=TYPE), checked
        by the device at each of its events; since: from that event number on (0: from now).
        Returns the state of that moment; raises WaitTimeout (with .state) when timeout
        seconds pass first."""
        if not conditions:
            raise UsageError("wait: falta a condição (CAMPO=VALOR, CAMPO~EXPRESSÃO ou event=TIPO)")
        if len(conditions) > MAX_CONDITIONS:
            raise UsageError(f"wait: no máximo {MAX_CONDITIONS} condições")
        if not 0 <= timeout <= MAX_WAIT_S or since < 0:
            raise UsageError("wait: timeout de 0 a 3600 s, since de 0 em diante")
        for condition in conditions:
            if not isinstance(condition, str) or not any(op in condition for op in "=~"):
                raise UsageError(f"wait: {condition!r}: use CAMPO=VALOR, CAMPO~EXPRESSÃO ou "
                                 "event=TIPO")
        ms = int(timeout * 1000)
        conn = self._connection()
        conn.send("WAIT", str(ms), str(int(since)),
                  *(_escape(c.encode("utf-8")) for c in conditions))
        while True:
            # The device times the wait; this side only outlasts it.
            answer = conn.line(timeout + ANSWER_S)
            if answer is None:
                raise NoAnswer("wait: o aparelho não respondeu")
            if answer[0] == "EVENT":
                continue
            if answer[0] == "STATE":
                return _state(answer[1:])
            if answer[0] == "ERR":
                why = _unescape(answer[1]).decode("utf-8", "replace")
                if why.startswith("tempo esgotado"):
                    raise WaitTimeout(f"wait: tempo esgotado ({ms} ms) esperando "
                                      + " ".join(conditions), state=self.state())
                # A wait from a number the device has dropped would miss what happened then;
                # one from a number still to come is a wrong since, and one the device has no
                # room for now may be tried again. Any other refusal is of a condition, which
                # the device checks (its fields and expressions are the device's own).
                if why.startswith("eventos perdidos"):
                    raise Lost("wait: " + why)
                if why.startswith("sem memória para mais esperas"):
                    raise NoRoom("wait: " + why)
                if why.startswith("evento ainda não houve"):
                    raise UsageError(f"wait: since {int(since)}: " + why)
                raise UsageError("wait: " + why)
            raise InvalidAnswer("wait: resposta inesperada do aparelho")

    def events(self, since=1, follow=False, show_card=False):
        """The device's events from number since on, as dicts; with follow, each new one as it
        happens, for as long as the iterator is read. A reader that fell behind gets one
        {"type": "lost", "count": N} for the events it missed. On a connection of its own."""
        conn = _Connection(self.socket, 0)
        try:
            conn.send("EVENTS", str(int(since)), "1" if follow else "0", "1" if show_card else "0")
            while True:
                answer = conn.line(None if follow else ANSWER_S)
                if answer is None:
                    if follow:
                        return
                    raise NoAnswer("events: o aparelho não respondeu")
                if answer[0] == "OK":
                    return
                if answer[0] == "ERR":
                    raise Refused("events: " + _unescape(answer[1]).decode("utf-8", "replace"))
                if answer[0] != "EVENT":
                    raise InvalidAnswer("events: resposta inesperada do aparelho")
                yield json.loads(_unescape(answer[1]).decode("utf-8", "replace"))
        finally:
            conn.close()

    def last_seq(self):
        """The number of the device's last event; 0 before any."""
        last = 0
        for event in self.events(since=0):
            last = event.get("seq", last)
        return last

    def snapshot(self, path=None, scale=1):
        """A PNG of the display and lights as the panel draws them; written to path when given.
        Returns the PNG's bytes."""
        if not 1 <= scale <= 8:
            raise UsageError("snapshot: --scale de 1 a 8")
        conn = self._connection()
        conn.send("SNAPSHOT", str(int(scale)))
        png = bytearray()
        while True:
            answer = conn.line(10.0)
            if answer is None:
                raise NoAnswer("snapshot: o aparelho não respondeu")
            if answer[0] == "DATA":
                png += _unescape(answer[1])
                continue
            if answer[0] == "ERR":
                raise Refused("snapshot: " + _unescape(answer[1]).decode("utf-8", "replace"))
            if answer[0] != "OK" or not png.startswith(b"\x89PNG"):
                raise InvalidAnswer("snapshot: resposta inesperada do aparelho")
            break
        if path is not None:
            with open(path, "wb") as f:
                f.write(png)
        return bytes(png)
