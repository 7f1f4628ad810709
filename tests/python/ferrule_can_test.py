"""The python-can interface "ferrule" with Debian's python3-can, against
ferrule-bus and ferrule-devsim on private virtual buses.

Environment (set by CTest): FERRULE_BIN (the programs), FERRULE_VBUS_DIR
(a private bus directory), FERRULE_SAMPLES (samples/), and PYTHONPATH (and
possibly FERRULE_LIB) so that the package and libfcan.so are found.
"""

import os
import struct
import subprocess
import sys
import threading
import time
import unittest

import can

BIN = os.environ["FERRULE_BIN"]
SAMPLES = os.environ["FERRULE_SAMPLES"]
VBUS_DIR = os.environ["FERRULE_VBUS_DIR"]


def tool(*args, **kw):
    return subprocess.Popen([os.path.join(BIN, args[0])] + list(args[1:]), **kw)


def joined(name):
    """Participants that ever joined bus NAME (the header's sender counter)."""
    try:
        with open(os.path.join(VBUS_DIR, name + ".vbus"), "rb") as f:
            f.seek(192)
            return struct.unpack("<I", f.read(4))[0]
    except OSError:
        return 0


def wait_joined(name, count, timeout=20):
    end = time.monotonic() + timeout
    while joined(name) < count:
        if time.monotonic() > end:
            raise AssertionError("nobody joined bus %s" % name)
        time.sleep(0.005)


def open_bus(name):
    return can.Bus(interface="ferrule", channel="vbus:" + name)


class FramesWithTheBusTool(unittest.TestCase):
    def test_both_ways(self):
        name = "py_tool"
        with open_bus(name) as bus:
            self.assertEqual(bus.channel_info, "ferrule vbus:" + name)
            base = joined(name)
            dump = tool("ferrule-bus", "dump", "vbus:" + name, "-n", "3",
                        stdout=subprocess.PIPE, text=True)
            wait_joined(name, base + 1)
            bus.send(can.Message(arbitration_id=0x181, data=b"\x11\x22", is_extended_id=False))
            bus.send(can.Message(arbitration_id=0x1ABCDEF0, data=b"\x33", is_extended_id=True))
            bus.send(can.Message(arbitration_id=0x701, is_remote_frame=True, dlc=4,
                                 is_extended_id=False))
            out, _ = dump.communicate(timeout=20)
            self.assertEqual(dump.returncode, 0)
            shown = [line.split(")", 1)[1].strip() for line in out.splitlines()]
            self.assertEqual(shown, ["181  [2]  11 22", "1ABCDEF0  [1]  33", "701  [4]  R"])

            send = tool("ferrule-bus", "send", name, "7FF#0102", "12345678#AA", "100#R8")
            self.assertEqual(send.wait(20), 0)
            got = [bus.recv(5) for _ in range(3)]
            self.assertEqual([(m.arbitration_id, m.is_extended_id, m.is_remote_frame, m.dlc,
                               bytes(m.data)) for m in got],
                             [(0x7FF, False, False, 2, b"\x01\x02"),
                              (0x12345678, True, False, 1, b"\xaa"),
                              (0x100, False, True, 8, b"")])
            self.assertTrue(all(m.channel == "vbus:" + name for m in got))

    def test_refused_channel_and_frames(self):
        with self.assertRaises(can.CanInitializationError) as e:
            can.Bus(interface="ferrule", channel="vbus:a/b")
        self.assertIn("bad virtual bus name", str(e.exception))
        with self.assertRaises(can.CanInitializationError) as e:
            can.Bus(interface="ferrule", channel="vbus:py_a\0b")
        self.assertIn("NUL", str(e.exception))
        with open_bus("py_refuse") as bus:
            with self.assertRaises(can.CanOperationError):
                bus.send(can.Message(arbitration_id=0x800, is_extended_id=False))


class Receiving(unittest.TestCase):
    def test_waits_sleep_in_the_kernel(self):
        with open_bus("py_wait") as bus, open_bus("py_wait") as peer:
            cpu0, t0 = time.process_time(), time.monotonic()
            self.assertIsNone(bus.recv(0.5))
            self.assertGreaterEqual(time.monotonic() - t0, 0.5)
            # A blocking receive without time-out is woken by the frame.
            timer = threading.Timer(0.5, lambda: peer.send(
                can.Message(arbitration_id=0x123, data=b"\x01", is_extended_id=False)))
            timer.start()
            msg = bus.recv()
            timer.join()
            self.assertEqual(msg.arbitration_id, 0x123)
            self.assertLess(time.process_time() - cpu0, 0.2,
                            "a second of waiting should cost almost no CPU time")

    def test_overrun_is_an_error_frame_before_the_kept_frames(self):
        name = "py_overrun"
        with open_bus(name) as bus:
            gen = tool("ferrule-bus", "gen", name, "-n", "40000", "-r", "0", "-l", "4")
            self.assertEqual(gen.wait(60), 0)
            with self.assertLogs("can.ferrule", "WARNING") as logs:
                first = bus.recv(5)
            self.assertTrue(first.is_error_frame)
            self.assertEqual(first.arbitration_id, 0x004)
            self.assertEqual(first.data[1], 0x01)
            kept = 32768 - 32768 // 8
            self.assertIn("%d frames lost" % (40000 - kept), logs.output[0])
            nxt = bus.recv(5)
            self.assertFalse(nxt.is_error_frame)
            self.assertEqual(struct.unpack("<I", nxt.data[:4])[0], 40000 - kept)
            count = 1
            while bus.recv(0) is not None:
                count += 1
            self.assertEqual(count, kept)


class FromSeveralThreads(unittest.TestCase):
    def test_two_writers_a_periodic_task_and_two_readers_lose_nothing(self):
        """Two threads and a send_periodic task send on one Bus while two
        threads receive on another: every frame arrives exactly once."""
        name, count = "py_threads", 10000
        with open_bus(name) as bus, open_bus(name) as rx:
            got, overruns = {0x100: [], 0x200: []}, []
            stop = threading.Event()
            lock = threading.Lock()

            def reader():
                while True:
                    msg = rx.recv(0.05)
                    if msg is None:
                        if stop.is_set():
                            return
                        continue
                    if msg.is_error_frame:  # a loss the bus reported
                        with lock:
                            overruns.append(msg)
                    elif msg.arbitration_id in got:
                        with lock:
                            got[msg.arbitration_id].append(struct.unpack("<I", msg.data)[0])

            def writer(can_id):
                for i in range(count):
                    bus.send(can.Message(arbitration_id=can_id, data=struct.pack("<I", i),
                                         is_extended_id=False))

            readers = [threading.Thread(target=reader) for _ in range(2)]
            writers = [threading.Thread(target=writer, args=(i,)) for i in (0x100, 0x200)]
            # Fewer frames than the ring holds, so a slow reader loses none.
            task = bus.send_periodic(can.Message(arbitration_id=0x300, data=b"\x01",
                                                 is_extended_id=False), 0.001)
            for t in readers + writers:
                t.start()
            for t in writers:
                t.join(60)
            task.stop()
            stop.set()
            for t in readers:
                t.join(60)
            self.assertEqual(overruns, [])
            for can_id, seen in got.items():
                lost = count - len(set(seen))
                doubled = len(seen) - len(set(seen))
                self.assertEqual((lost, doubled), (0, 0), "frames %X lost, doubled" % can_id)

    def test_shutdown_wakes_a_notifier_waiting_in_recv(self):
        """python-can's Notifier thread waits in recv(); shutdown() from the
        main thread ends that wait with an error and frees the port only
        afterwards.  In a child process, so that a crash shows as one."""
        child = subprocess.run(
            [sys.executable, "-c", SHUTDOWN_WHILE_WAITING], capture_output=True, text=True,
            timeout=60)
        self.assertEqual(child.returncode, 0, child.stdout + child.stderr)
        self.assertEqual(child.stdout.split(), ["received", "woken", "ended"] * 3,
                         child.stderr)


SHUTDOWN_WHILE_WAITING = """
import can, threading

class Catch(can.Listener):
    def __init__(self):
        self.errors, self.got, self.failed = [], threading.Event(), threading.Event()
    def on_message_received(self, msg):
        self.got.set()
    def on_error(self, exc):
        self.errors.append(exc)
        self.failed.set()

for round in range(3):
    with can.Bus(interface="ferrule", channel="vbus:py_shutdown") as peer:
        bus = can.Bus(interface="ferrule", channel="vbus:py_shutdown")
        catch = Catch()
        notifier = can.Notifier(bus, [catch], timeout=30)
        peer.send(can.Message(arbitration_id=0x10, is_extended_id=False))
        assert catch.got.wait(20)
        print("received", flush=True)
        bus.shutdown()  # the notifier waits in recv(30) meanwhile
        assert catch.failed.wait(20), "recv was not woken"
        assert len(catch.errors) == 1 and "shut down" in str(catch.errors[0]), catch.errors
        print("woken", flush=True)
        try:
            bus.recv(0)
        except can.CanOperationError:
            print("ended", flush=True)
        notifier.stop()
"""


class WithTheDeviceSimulator(unittest.TestCase):
    def test_boot_up_and_sdo(self):
        name = "py_devsim"
        with open_bus(name) as bus:
            sim = tool("ferrule-devsim", "--bus", "vbus:" + name,
                       os.path.join(SAMPLES, "demo-device.eds"), "--id", "5",
                       stdout=subprocess.PIPE, text=True)
            try:
                for line in sim.stdout:
                    if line.strip() == "ready":
                        break
                boot = bus.recv(5)
                self.assertEqual((boot.arbitration_id, bytes(boot.data)), (0x705, b"\x00"))

                def exchange(request):
                    bus.send(can.Message(arbitration_id=0x605, data=request,
                                         is_extended_id=False))
                    while True:
                        answer = bus.recv(5)
                        self.assertIsNotNone(answer, "no SDO answer")
                        if answer.arbitration_id == 0x585:
                            return bytes(answer.data)

                # Device type 1000h, expedited upload of four bytes.
                self.assertEqual(exchange(b"\x40\x00\x10\x00\x00\x00\x00\x00"),
                                 b"\x43\x00\x10\x00\x91\x01\x04\x00")
                # An object the device does not have: abort 06020000h.
                self.assertEqual(exchange(b"\x40\x34\x12\x00\x00\x00\x00\x00"),
                                 b"\x80\x34\x12\x00\x00\x00\x02\x06")
            finally:
                sim.terminate()
                sim.wait(10)


if __name__ == "__main__":
    unittest.main(verbosity=2)
