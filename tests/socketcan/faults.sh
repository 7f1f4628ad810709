# The transport on a kernel CAN interface, through ferrule-bus: lost frames
# counted without later traffic, an interface taken down and up or removed
# and made again under a running reader, a network interface that is not a
# CAN interface, and an interface that is down at open.
. "$S/tests/socketcan/checks.sh"

# Lost frames: the reader is stopped while 3000 frames go by, then goes on;
# nothing is sent after them.
$ferrule_bus dump socketcan:vcan0 -t 120 > d1 2> e1 &
dpid=$!
until_in d1 7FF cansend vcan0 7FF#
kill -STOP $dpid
$ferrule_bus gen socketcan:vcan0 -n 3000 -r 0 -i 100 > /dev/null 2>&1
kill -CONT $dpid
await e1 "frames lost" 15
check "frames lost while the reader slept are reported without a later frame" has e1 "frames lost"
kill -INT $dpid
wait $dpid

# Down and up, then removed and made again, under one running reader.
$ferrule_bus dump socketcan:vcan0 -t 120 > d2 2> e2 &
dpid=$!
until_in d2 7FE cansend vcan0 7FE#01
ip link set vcan0 down
await e2 "interface vcan0 is down" 15
ip link set vcan0 up
until_in d2 7FD cansend vcan0 7FD#02
check "an interface taken down is named plainly" has e2 "interface vcan0 is down"
check "the reader carries on when it is up again" has d2 "7FD  [1]  02"
ip link del vcan0
await e2 "removed" 15
ip link add dev vcan0 type vcan
ip link set vcan0 up
until_in d2 7FC cansend vcan0 7FC#03
check "a removed interface is named plainly" has e2 "vcan0 was removed"
check "the reader carries on when it is back" has d2 "7FC  [1]  03"
check "no reader fails with an input/output error" lacks e2 "Input/output error"
kill -INT $dpid
wait $dpid

$ferrule_bus dump socketcan:lo -n 1 -t 1 > d3 2> e3
check "lo is not a CAN interface" has e3 "lo is not a CAN interface"

ip link set vcan0 down
$ferrule_bus send socketcan:vcan0 123#11 > d4 2> e4
check "an interface that is down says so when it is opened" has e4 "interface vcan0 is down"
ip link set vcan0 up
$ferrule_bus send socketcan:vcan0 --bitrate 125000 123#11 > d5 2> e5
check "vcan takes any bit rate" test $? -eq 0
finish
