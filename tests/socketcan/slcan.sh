# The kernel's slcan driver on a pseudo-terminal with ferrule-slcan as the
# adapter: bit rates reach the adapter as its S command, frames cross in both
# directions, a simulated device behind the adapter answers the master, the
# bus states and error frames the adapter reports reach the interface and the
# SocketCAN driver's status, and a bit rate is set as root and refused with
# the commands to run for a user without CAP_NET_ADMIN.
. "$S/tests/socketcan/checks.sh"
user="setpriv --reuid=1000 --regid=1000 --clear-groups"
mkfifo ctl
$B/bin/ferrule-slcan --attach --control ctl --peer vbus:wire > emu 2>&1 &
emupid=$!
await emu ready 30
check "the adapter is attached as can0" has emu "attached can0"

ip link set can0 type can bitrate 125000
ip link set can0 up
await emu "host: O" 10
check "the bit rate reaches the adapter as S4" has emu "host: S4 125000"
check "ip shows the bit rate" sh -c 'ip -details link show can0 | grep -q "bitrate 125000"'

candump -n 1 -T 30000 can0 > cd1 2>&1 &
cdpid=$!
sleep 1
echo "frame 2A1#0102" > ctl
wait $cdpid
check "a frame from the adapter reaches candump" has cd1 "2A1   [2]  01 02"
cansend can0 123#DEADBEEF
await emu "host: frame 123" 10
check "cansend's frame reaches the adapter" has emu "host: frame 123  [4]  DE AD BE EF"

# A simulated device behind the adapter, at the adapter's rate (125 kbit/s).
$B/bin/ferrule-devsim --bus vbus:wire "$S/samples/demo-device.eds" --id 5 --baud 4 \
    --heartbeat 0 > sim 2>&1 &
simpid=$!
await sim ready 60
$B/bin/ferrule-sdo --bus socketcan:can0 --baud 4 --timeout 2000 identity 5 > id 2>&1
check "ferrule-sdo reads the device behind the adapter" has id "Ferrule demo I/O device"

chmod 666 ctl
env FERRULE_VM_IF=can0 FERRULE_VM_CTL=$PWD/ctl "$MASTER_CHECK" \
    --gtest_filter='Adapter.RateSet*:Adapter.BusOff*' > mc 2>&1
rc=$?
cat mc
check "library 500 on can0: rate, states, restart (root)" test $rc -eq 0
check "... without the netlink library's messages" lacks mc RTNETLINK
check "the driver's new rate reaches the adapter" has emu "host: S5 250000"
check "library 500 on can0: rate refused without CAP_NET_ADMIN" \
    $user env FERRULE_VM_IF=can0 HOME=/tmp "$MASTER_CHECK" --gtest_filter='Adapter.RateRefused*'
kill $simpid
wait $simpid

$ferrule_bus send socketcan:can0 --bitrate 500000 123#11 > b1 2>&1
check "ferrule-bus send --bitrate as root succeeds" test $? -eq 0
check "... sets the rate" has emu "host: S6 500000"
await emu "host: frame 123  [1]  11" 10
check "... and its frame reaches the adapter" has emu "host: frame 123  [1]  11"
check "... saying nothing" test ! -s b1
$user $ferrule_bus send socketcan:can0 --bitrate 250000 123#11 > b2 2>&1
check "ferrule-bus send --bitrate without the right fails" test $? -eq 1
check "... and names the commands to run" has b2 "ip link set can0 type can bitrate 250000"
$ferrule_bus gen socketcan:can0 --bitrate 1000000 -n 1 -i 321 -l 2 > b3 2>&1
check "ferrule-bus gen --bitrate as root succeeds" test $? -eq 0
await emu "host: frame 321  [2]  00 00" 10
check "... and its frame reaches the adapter at the new rate" has emu "host: frame 321  [2]  00 00"
check "... which is 1 Mbit/s" has emu "host: S8 1000000"

# States and error frames from the adapter, as the kernel shows them.
candump -n 3 -T 30000 can0,0~0,#FFFFFFFF > cd2 2>&1 &
cdpid=$!
$ferrule_bus dump socketcan:can0 --log -n 3 -t 30 > fb2 2>&1 &
fbpid=$!
sleep 1
echo "state warning" > ctl
echo "state passive" > ctl
echo "error o" > ctl
wait $cdpid
check "candump sees the error frames" has cd2 "ERRORFRAME"
wait $fbpid
check "ferrule-bus dump --log writes them as candump -l does" has fb2 " socketcan:can0 20000204#0008"
echo "state bus-off" > ctl
sleep 1
ip -details link show can0 > state
check "the interface is bus-off" has state "BUS-OFF"
kill $emupid
wait $emupid
finish
