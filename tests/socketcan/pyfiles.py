"""Writes the files that Debian's python3 needs to run python-can's SocketCAN
interface (the interpreter, the modules it imports, their shared libraries'
files) to the list named on the command line, one path a line, for the test
machine's image: the whole standard library would be ten times larger."""
import os
import sys

import can
import can.interfaces.socketcan  # noqa: F401  the interface the peers use

bus = can.Bus(interface="virtual", channel="pyfiles")
bus.send(can.Message(arbitration_id=0x123, data=b"\x01", is_extended_id=False))
bus.shutdown()

files = {os.path.realpath(sys.executable), sys.executable}
for module in list(sys.modules.values()):
    # the source and its compiled form: compiling inside the emulated
    # machine would cost a minute at every start
    for path in (getattr(module, "__file__", None), getattr(module, "__cached__", None)):
        if path and os.path.exists(path):
            files.add(os.path.abspath(path))
# the landmarks by which the interpreter finds its library folders
files.add(os.path.join(os.path.dirname(os.__file__), "os.py"))
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write("\n".join(sorted(files)) + "\n")
