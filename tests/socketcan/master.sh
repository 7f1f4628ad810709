# The master through masterapi against ferrule-devsim over vcan0 (identity,
# segmented SDO, NMT, SYNC, LSS): through the PCAN-Basic stand-in, then
# through the SocketCAN driver (library 500, board type = the interface's
# index), which also keeps going across a down/up of the interface and
# shows error frames in its status.
. "$S/tests/socketcan/checks.sh"
check "library 400 (PCAN-Basic stand-in on socketcan:vcan0)" \
    env FERRULE_VM_LIBRARY=400 "$MASTER_CHECK" --gtest_filter='Master.*-*DownThenUp:*ErrorFrames*'
check "library 500 (SocketCAN driver on vcan0)" \
    env FERRULE_VM_LIBRARY=500 FERRULE_VM_BOARD="$(cat /sys/class/net/vcan0/ifindex)" \
    "$MASTER_CHECK" --gtest_filter='Master.*'
finish
