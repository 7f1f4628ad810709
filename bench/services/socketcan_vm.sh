# bench-services inside the test machine of tests/socketcan (vm.sh), on the
# kernel's vcan0: expedited SDO reads against the raw-socket ping-pong of
# the same run, through the SocketCAN driver (library 500) and through the
# PCAN-Basic stand-in (library 400).  Run from the top of the tree after
# `ctest -L socketcan` has built the machine's image:
#   FERRULE_VM_TIMEOUT=900 FERRULE_VM_CACHE=build/vm/cache \
#       tests/socketcan/vm.sh run build/vm/base.cpio bench/services/socketcan_vm.sh B=$PWD/build
for driver in socketcan peakbasic; do
    "$B/bin/bench-services" --runs 5 --reads 300 --driver $driver --bus socketcan:vcan0 || exit 1
done
