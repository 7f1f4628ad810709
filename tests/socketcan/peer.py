"""python-can's own SocketCAN interface as a peer on a kernel CAN interface.
  peer.py IF send ID#HEX...       send the frames, in order
  peer.py IF recv COUNT SECONDS   print COUNT frames as ID#HEX (error frames
                                  as ERR#ID#HEX), status 1 when fewer came
Prints "ready" once the socket is bound."""
import sys

import can

iface, cmd = sys.argv[1], sys.argv[2]
bus = can.Bus(interface="socketcan", channel=iface)
print("ready", flush=True)
if cmd == "send":
    for text in sys.argv[3:]:
        ident, data = text.split("#")
        bus.send(can.Message(arbitration_id=int(ident, 16), data=bytes.fromhex(data),
                             is_extended_id=len(ident) > 3))
    sys.exit(0)
count, seconds = int(sys.argv[3]), float(sys.argv[4])
got = 0
while got < count:
    msg = bus.recv(seconds)
    if msg is None:
        break
    prefix = "ERR#" if msg.is_error_frame else ""
    print("%s%03X#%s" % (prefix, msg.arbitration_id, msg.data.hex().upper()), flush=True)
    got += 1
bus.shutdown()
sys.exit(0 if got == count else 1)
