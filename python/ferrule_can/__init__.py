"""python-can interface for ferrule's CAN transports.

    import can
    bus = can.Bus(interface="ferrule", channel="vbus:NAME")

``channel`` is a ferrule transport text: ``vbus:NAME`` (the virtual bus
NAME, see docs/virtual-bus.md), ``socketcan:IFNAME``,
``socketcand:HOST[:PORT]/BUS`` (a bus on another machine, docs/socketcand.md),
or a bare ``NAME``;
empty or None means ``$FERRULE_CAN_TRANSPORT``, else ``vbus:default``.  The
bus is one participant: it receives every frame the other participants
send, never its own.

The interface calls ferrule's transport library (libfcan.so) through
ctypes: a receive with a time-out sleeps in the kernel with the GIL
released, and frames this participant lost because it did not read in time
are reported as python-can's SocketCAN interface reports a receive queue
overflow: one error frame (``is_error_frame``, arbitration id 0x004
"controller problem", data byte 1 = 0x01 "receive buffer overflow") before
the next frame, and a warning on the ``can.ferrule`` logger with the
number of frames lost.

One Bus may be used from several threads, as python-can programs do (a
``send_periodic`` task beside the main thread, a Notifier receiving): sends
are serialised, and so are receives.  ``shutdown()`` wakes a receive that is
waiting in another thread (it raises ``CanOperationError``), waits until no
thread is inside the transport library any more, and only then closes the
port.
"""

import ctypes
import errno
import logging
import os
import threading
import time

import can

from ._library import load_library

__all__ = ["FerruleBus"]

log = logging.getLogger("can.ferrule")

_FLAG_EFF = 0x01
_FLAG_RTR = 0x02

# The SocketCAN error frame for a receive queue overflow.
_CAN_ERR_CRTL = 0x004
_CAN_ERR_CRTL_RX_OVERFLOW = 0x01


class _Frame(ctypes.Structure):
    _fields_ = [
        ("id", ctypes.c_uint32),
        ("len", ctypes.c_uint8),
        ("flags", ctypes.c_uint8),
        ("data", ctypes.c_uint8 * 8),
    ]


def _bind(lib):
    lib.fcan_open.restype = ctypes.c_void_p
    lib.fcan_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
    lib.fcan_close.restype = None
    lib.fcan_close.argtypes = [ctypes.c_void_p]
    lib.fcan_send.restype = ctypes.c_int
    lib.fcan_send.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Frame)]
    lib.fcan_recv.restype = ctypes.c_int
    lib.fcan_recv.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Frame)]
    lib.fcan_wait.restype = ctypes.c_int
    lib.fcan_wait.argtypes = [ctypes.c_void_p, ctypes.c_int64]
    lib.fcan_interrupt.restype = None
    lib.fcan_interrupt.argtypes = [ctypes.c_void_p]
    lib.fcan_overrun.restype = ctypes.c_uint64
    lib.fcan_overrun.argtypes = [ctypes.c_void_p]
    lib.fcan_name.restype = ctypes.c_char_p
    lib.fcan_name.argtypes = [ctypes.c_void_p]
    lib.fcan_last_error.restype = ctypes.c_char_p
    lib.fcan_last_error.argtypes = []
    if hasattr(lib, "fcan_recv_time"):  # the far side's time stamps
        lib.fcan_recv_time.restype = ctypes.c_int64
        lib.fcan_recv_time.argtypes = [ctypes.c_void_p]
    return lib


_lib = None


def _library():
    global _lib
    if _lib is None:
        _lib = _bind(load_library())
    return _lib


def _error_text(lib, rc):
    if rc == -errno.EPROTO and lib.fcan_last_error():
        return lib.fcan_last_error().decode("utf-8", "replace")
    return os.strerror(-rc)


class FerruleBus(can.BusABC):
    """One participant on a ferrule CAN transport (see the module text)."""

    def __init__(self, channel=None, can_filters=None, **kwargs):
        lib = _library()
        err = ctypes.c_int(0)
        transport = (channel or "").encode("utf-8")
        if b"\0" in transport:
            # C would stop at the NUL and open another bus.
            raise can.CanInitializationError("a channel name cannot hold a NUL character")
        port = lib.fcan_open(transport, ctypes.byref(err))
        if not port:
            raise can.CanInitializationError(
                lib.fcan_last_error().decode("utf-8", "replace"), error_code=err.value
            )
        self._lib = lib
        self._port = port
        self._held = None  # a frame received while a loss was still to report
        # The transport serves one caller at a time per port: two threads
        # sending at once would write the same ring slot (the bus's writer
        # lock belongs to the open file, which both share), and two receiving
        # at once would move one read position.
        self._send_lock = threading.Lock()
        self._recv_lock = threading.Lock()
        # Guards _port, _closing and _inside (calls in the library now), so
        # that shutdown() frees the port only once nobody uses it.
        self._gate = threading.Condition()
        self._inside = 0
        self._closing = False
        self.channel = lib.fcan_name(port).decode("utf-8", "replace")
        self.channel_info = "ferrule " + self.channel
        super().__init__(channel=self.channel, can_filters=can_filters, **kwargs)

    def _enter(self):
        with self._gate:
            if self._closing or self._port is None:
                raise can.CanOperationError("the bus is shut down")
            self._inside += 1
            return self._port

    def _leave(self):
        with self._gate:
            self._inside -= 1
            if self._inside == 0:
                self._gate.notify_all()

    def send(self, msg, timeout=None):
        if msg.is_fd or msg.is_error_frame:
            raise can.CanOperationError("ferrule carries classic data and remote frames only")
        frame = _Frame()
        frame.id = msg.arbitration_id
        frame.flags = (_FLAG_EFF if msg.is_extended_id else 0) | (
            _FLAG_RTR if msg.is_remote_frame else 0
        )
        if msg.is_remote_frame:
            frame.len = msg.dlc
        else:
            data = bytes(msg.data)
            if len(data) > 8:
                raise can.CanOperationError("a classic frame carries at most 8 data bytes")
            frame.len = len(data)
            for i, b in enumerate(data):
                frame.data[i] = b
        # The transport itself retries a busy bus for about a second; without
        # a time-out python-can means "until sent" (or until shut down).
        deadline = None if timeout is None else time.monotonic() + timeout
        with self._send_lock:
            port = self._enter()
            try:
                while True:
                    rc = self._lib.fcan_send(port, ctypes.byref(frame))
                    if rc == 0:
                        return
                    if (
                        rc == -errno.EAGAIN
                        and not self._closing
                        and (deadline is None or time.monotonic() < deadline)
                    ):
                        continue
                    raise can.CanOperationError(
                        "cannot send on %s: %s" % (self.channel, _error_text(self._lib, rc)),
                        error_code=-rc,
                    )
            finally:
                self._leave()

    def _overrun_message(self, lost):
        log.warning("%s: overrun, %d frame%s lost", self.channel, lost, "" if lost == 1 else "s")
        data = bytearray(8)
        data[1] = _CAN_ERR_CRTL_RX_OVERFLOW
        return can.Message(
            timestamp=time.time(),
            arbitration_id=_CAN_ERR_CRTL,
            is_extended_id=False,
            is_error_frame=True,
            dlc=8,
            data=data,
            channel=self.channel,
        )

    def _message(self, frame, port):
        remote = bool(frame.flags & _FLAG_RTR)
        stamp = -1
        if hasattr(self._lib, "fcan_recv_time"):
            stamp = self._lib.fcan_recv_time(port)
        return can.Message(
            timestamp=stamp / 1e6 if stamp >= 0 else time.time(),
            arbitration_id=frame.id,
            is_extended_id=bool(frame.flags & _FLAG_EFF),
            is_remote_frame=remote,
            dlc=frame.len,
            data=None if remote else bytes(frame.data[: frame.len]),
            channel=self.channel,
        )

    def _recv_internal(self, timeout):
        with self._recv_lock:
            port = self._enter()
            try:
                return self._receive(port, timeout)
            finally:
                self._leave()

    def _receive(self, port, timeout):
        if self._held is not None:
            msg, self._held = self._held, None
            return msg, False
        deadline = None if timeout is None else time.monotonic() + max(0.0, timeout)
        frame = _Frame()
        while True:
            rc = self._lib.fcan_recv(port, ctypes.byref(frame))
            if rc < 0:
                raise can.CanOperationError(
                    "cannot receive on %s: %s" % (self.channel, _error_text(self._lib, rc)),
                    error_code=-rc,
                )
            lost = self._lib.fcan_overrun(port)
            if lost:
                if rc == 1:
                    self._held = self._message(frame, port)
                return self._overrun_message(lost), False
            if rc == 1:
                return self._message(frame, port), False
            if deadline is None:
                wait_us = -1
            else:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None, False
                wait_us = int(left * 1e6) + 1
            # Sleeps in the kernel with the GIL released; a signal (Ctrl-C)
            # ends it with -EINTR and Python raises at once; so does
            # shutdown() from another thread (fcan_interrupt).
            rc = self._lib.fcan_wait(port, wait_us)
            if rc == -errno.EINTR and self._closing:
                raise can.CanOperationError("the bus is shut down")
            if rc < 0 and rc != -errno.EINTR:
                raise can.CanOperationError(
                    "cannot receive on %s: %s" % (self.channel, _error_text(self._lib, rc)),
                    error_code=-rc,
                )

    def shutdown(self):
        with self._gate:
            if self._closing:
                return
            self._closing = True
        try:
            super().shutdown()
        finally:
            # New calls are refused now; wake the one that may be waiting and
            # wait for every call still inside the library to come out.  The
            # wake is repeated: a receive between its check and its wait
            # keeps the first one (it is remembered), a send retrying a busy
            # bus gives up within a second.
            with self._gate:
                port = self._port
                while self._inside:
                    self._lib.fcan_interrupt(port)
                    self._gate.wait(0.05)
                self._port = None
            if port is not None:
                self._lib.fcan_close(port)

    @staticmethod
    def _detect_available_configs():
        """The virtual buses whose ring files exist in the bus directory."""
        found = []
        directory = os.environ.get("FERRULE_VBUS_DIR") or ""
        if not directory:
            xdg = os.environ.get("XDG_RUNTIME_DIR", "")
            directory = (
                os.path.join(xdg, "ferrule-vbus")
                if xdg.startswith("/")
                else "/tmp/ferrule-vbus-%d" % os.geteuid()
            )
        try:
            names = sorted(os.listdir(directory))
        except OSError:
            return found
        for name in names:
            if name.endswith(".vbus") and not name.startswith("."):
                found.append({"interface": "ferrule", "channel": "vbus:" + name[:-5]})
        return found
