# The adapter unplugged and plugged in again: ferrule-slcan as the adapter
# is stopped (its pseudo-terminal closes and the kernel removes can0) under
# a running `ferrule-bus dump`, a master on library 500 and the online
# layer; each says so plainly within its bound, sleeps while the adapter is
# away, and works again when a new adapter appears.  Also: nothing but our
# own messages reaches the terminal.
. "$S/tests/socketcan/checks.sh"
mkfifo ctl
# plug: starts an adapter, leaves its pid in emu.pid and its interface's
# name in newif.
cat > plug.sh <<PLUG
. "$S/tests/socketcan/checks.sh"
: > emu
$B/bin/ferrule-slcan --attach --control $PWD/ctl --peer vbus:wire > emu 2>&1 &
echo \$! > emu.pid
await emu ready 30 || exit 1
sed -n 's/^attached //p' emu > newif
PLUG
cd_here="cd $PWD"
sh plug.sh
check "the adapter is attached as can0" has newif can0
$B/bin/ferrule-devsim --bus vbus:wire "$S/samples/demo-device.eds" --id 5 --baud 4 \
    --heartbeat 0 > sim 2>&1 &
simpid=$!
await sim ready 60

# Our own words only: a rate on vcan0 (which takes any) and on can0 say
# nothing on a success.
$ferrule_bus send socketcan:vcan0 --bitrate 125000 123#11 > v1 2>&1
check "ferrule-bus send --bitrate on vcan0 prints nothing" test ! -s v1
$ferrule_bus send socketcan:can0 --bitrate 125000 123#11 > v2 2>&1
check "ferrule-bus send --bitrate on can0 prints nothing" test ! -s v2
$ferrule_bus send socketcan:can0 --bitrate 12345 123#11 > v3 2>&1
check "a rate the adapter refuses fails" test $? -eq 1
check "... with our message" has v3 "refused the bit rate 12345 bit/s"
check "... and not the netlink library's" lacks v3 RTNETLINK

$ferrule_bus dump socketcan:can0 -t 200 > dump 2> dumperr &
dumppid=$!
until_in dump 2A0 sh -c 'echo "frame 2A0#00" > ctl'
kill "$(cat emu.pid)"
await dumperr "was removed (unplugged?)" 15
check "ferrule-bus dump says the adapter was removed" has dumperr "interface can0 was removed (unplugged?)"
t0=$(awk '{print $14 + $15}' /proc/$dumppid/stat)
sleep 3
t1=$(awk '{print $14 + $15}' /proc/$dumppid/stat)
check "ferrule-bus dump sleeps while the adapter is away ($((t1 - t0)) ticks in 3 s)" \
    test $((t1 - t0)) -lt 30
sh plug.sh
ip link set can0 type can bitrate 125000
ip link set can0 up
sleep 1
echo "frame 2A1#0102" > ctl
await dump "2A1" 15
check "ferrule-bus dump shows frames from the adapter plugged in again" has dump "2A1"
kill -INT $dumppid
wait $dumppid
check "ferrule-bus dump carried on across the unplug" test $? -eq 0
check "... and said it once" test "$(grep -c 'was removed' dumperr)" -eq 1

env FERRULE_VM_IF=can0 FERRULE_VM_UNPLUG="$cd_here; kill \$(cat emu.pid)" \
    FERRULE_VM_REPLUG="$cd_here; sh plug.sh" FERRULE_VM_NEWIF=$PWD/newif \
    "$MASTER_CHECK" --gtest_filter='Adapter.Unplug*' > mc 2>&1
rc=$?
cat mc
check "library 500 and the online layer across an unplug" test $rc -eq 0
check "... without the netlink library's messages" lacks mc RTNETLINK
kill $simpid
kill "$(cat emu.pid)"
wait
finish
