"""python-can's socketcand client (Debian's python3-can) against
ferrule-bus serve on a private virtual bus: the beacon, frames both ways,
a table of frame kinds.

Environment (set by CTest): FERRULE_BIN, FERRULE_VBUS_DIR.
"""

import os
import socket
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import can

BIN = os.environ["FERRULE_BIN"]
BUS = "pypeer"


def tool(*args, **kw):
    return subprocess.Popen([os.path.join(BIN, args[0])] + list(args[1:]), **kw)


def drain(bus):
    """Frames left from an earlier test (every test shares the bus)."""
    while bus.recv(0.2) is not None:
        pass


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    return s


class SocketcandPeer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(os.environ["FERRULE_VBUS_DIR"], exist_ok=True)
        cls.beacon = free_udp_port()
        cls.beacon.settimeout(5)
        cls.server = tool("ferrule-bus", "serve", "vbus:" + BUS, "--listen", "127.0.0.1:0",
                          "--beacon-port", str(cls.beacon.getsockname()[1]),
                          stdout=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline()
        cls.port = int(line.split("127.0.0.1:")[1].split(",")[0])
        cls.bus = can.Bus(interface="socketcand", channel=BUS, host="127.0.0.1", port=cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.bus.shutdown()
        cls.server.terminate()
        cls.server.wait(10)
        cls.beacon.close()

    def test_beacon(self):
        # Read as python-can's beacon detection of later versions reads it:
        # the XML root, the URL of the server and the names of its buses.
        data, _ = self.beacon.recvfrom(4096)
        root = ET.fromstring(data.decode("ascii"))
        self.assertEqual(root.tag, "CANBeacon")
        self.assertEqual(root.attrib["type"], "SocketCAN")
        url = root.find("URL").text
        self.assertEqual(url, "can://127.0.0.1:%d" % self.port)
        self.assertEqual([b.attrib["name"] for b in root.findall("Bus")], [BUS])

    def test_frames_from_python(self):
        kinds = [
            can.Message(arbitration_id=0x123, data=bytes(range(n)), is_extended_id=False)
            for n in range(9)
        ] + [
            can.Message(arbitration_id=0x1ABCDEF0, data=b"\x11\x22", is_extended_id=True),
            can.Message(arbitration_id=0x1FFFFFFF, data=b"", is_extended_id=True),
            can.Message(arbitration_id=0x70C, is_remote_frame=True, dlc=2, is_extended_id=False),
        ]
        dump = tool("ferrule-bus", "dump", "vbus:" + BUS, "-n", str(len(kinds)), "-t", "10",
                    stdout=subprocess.PIPE, text=True)
        import time
        time.sleep(0.5)
        for m in kinds:
            self.bus.send(m)
        out = dump.communicate(timeout=20)[0].splitlines()
        shown = [" ".join(l.split(")", 1)[1].split()) for l in out]
        expected = ["123 [%d]%s" % (n, "".join(" %02X" % b for b in range(n))) for n in range(9)]
        expected += ["1ABCDEF0 [2] 11 22", "1FFFFFFF [0]", "70C [2] R"]
        self.assertEqual(shown, expected)

    def test_frames_to_python(self):
        drain(self.bus)
        frames = ["123#", "123#01", "7FF#0102030405060708", "1ABCDEF0#0011", "00000005#AA"]
        sender = tool("ferrule-bus", "send", "vbus:" + BUS, *frames)
        self.assertEqual(sender.wait(10), 0)
        got = []
        for _ in frames:
            m = self.bus.recv(5)
            self.assertIsNotNone(m)
            got.append((m.arbitration_id, bytes(m.data)))
        self.assertEqual(got, [(0x123, b""), (0x123, b"\x01"), (0x7FF, bytes(range(1, 9))),
                               (0x1ABCDEF0, b"\x00\x11"), (0x5, b"\xaa")])


    def test_ferrule_interface_through_the_server(self):
        # python-can's "ferrule" interface with the transport text of the
        # remote bus: frames with the server's time stamps.
        import time
        remote = can.Bus(interface="ferrule",
                         channel="socketcand:127.0.0.1:%d/%s" % (self.port, BUS))
        try:
            time.sleep(0.2)
            before = time.time()
            sender = tool("ferrule-bus", "send", "vbus:" + BUS, "1ABCDEF0#0102", "70C#R2")
            self.assertEqual(sender.wait(10), 0)
            m = remote.recv(5)
            self.assertIsNotNone(m)
            self.assertEqual((m.arbitration_id, m.is_extended_id, bytes(m.data)),
                             (0x1ABCDEF0, True, b"\x01\x02"))
            self.assertTrue(before - 1 <= m.timestamp <= time.time() + 1, m.timestamp)
            # The remote request is not passed on by the protocol.
            self.assertIsNone(remote.recv(0.3))
            # python-can's own client hears what ferrule's interface sends.
            drain(self.bus)
            remote.send(can.Message(arbitration_id=0x5, data=b"\xaa", is_extended_id=True))
            m = self.bus.recv(5)
            self.assertIsNotNone(m)
            self.assertEqual((m.arbitration_id, bytes(m.data)), (0x5, b"\xaa"))
        finally:
            remote.shutdown()


if __name__ == "__main__":
    unittest.main(verbosity=2)
