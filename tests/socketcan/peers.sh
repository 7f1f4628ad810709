# Peers we did not write on one kernel CAN interface: can-utils' cansend and
# candump, python-can's SocketCAN interface, and ferrule's tools over
# socketcan:vcan0 (ferrule-bus, ferrule-devsim, ferrule-sdo through the
# PCAN-Basic stand-in).
. "$S/tests/socketcan/checks.sh"
py=/usr/bin/python3
peer=$S/tests/socketcan/peer.py

# repeat PID COMMAND...: runs COMMAND every 0.2 s while process PID lives (a
# receiver that says nothing when it is ready), at most 20 s; then waits for it.
repeat() {
    pid=$1
    shift
    n=0
    while kill -0 "$pid" 2>/dev/null && [ $n -lt 100 ]; do
        "$@" >/dev/null 2>&1
        n=$((n + 1))
        sleep 0.2
    done
    wait "$pid"
}

$ferrule_bus dump socketcan:vcan0 -n 1 -t 30 > dump1 2>&1 &
repeat $! cansend vcan0 123#DEADBEEF
check "cansend's frame reaches ferrule-bus dump" has dump1 "123  [4]  DE AD BE EF"

candump -n 2 -T 30000 vcan0 > cd1 2>&1 &
repeat $! $ferrule_bus send socketcan:vcan0 1AB#0102 1ABCDEF0#
check "ferrule-bus send's standard frame reaches candump" has cd1 "1AB   [2]  01 02"
check "ferrule-bus send's extended frame reaches candump" has cd1 "1ABCDEF0   [0]"

$ferrule_bus dump socketcan:vcan0 -n 2 -t 30 > dump2 2>&1 &
repeat $! $py "$peer" vcan0 send 7FF#0011223344556677 1FFFFFFF#AA
check "python-can's frames reach ferrule-bus dump" has dump2 "7FF  [8]  00 11 22 33 44 55 66 77"
check "python-can's extended frame reaches ferrule-bus dump" has dump2 "1FFFFFFF  [1]  AA"

$py "$peer" vcan0 recv 1 30 > py1 2>&1 &
pypid=$!
await py1 ready 60
$ferrule_bus send socketcan:vcan0 321#CAFE
wait $pypid
check "ferrule-bus send's frame reaches python-can" has py1 "321#CAFE"

# ferrule-devsim and ferrule-sdo (masterapi, PCAN-Basic stand-in) over vcan0,
# with candump as a witness of the bus traffic.
candump -T 60000 vcan0 > cd2 2>&1 &
cdpid=$!
$B/bin/ferrule-devsim --bus socketcan:vcan0 "$S/samples/demo-device.eds" --id 5 > sim 2>&1 &
simpid=$!
await sim ready 60
sdo="$B/bin/ferrule-sdo --bus socketcan:vcan0 --timeout 2000"
$sdo identity 5 > id 2>&1
check "ferrule-sdo reads the identity" has id "Ferrule demo I/O device"
$sdo write 5 0x2200 0 str "a longer text, segmented" > w 2>&1
$sdo read 5 0x2200 0 str > r 2>&1
check "ferrule-sdo writes and reads back a segmented entry" has r "a longer text, segmented"
$sdo nmt start 5 > nmt 2>&1
sleep 0.5
kill $simpid $cdpid
wait $simpid $cdpid
check "candump sees the SDO requests and answers" has cd2 "605   [8]  40 00 10 00"
check "candump sees the NMT start" has cd2 "000   [2]  01 05"
finish
