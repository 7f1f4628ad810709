# The master through masterapi against ferrule-devsim over vcan0: identity,
# segmented SDO, NMT, SYNC and LSS, with each CAN driver that reaches a
# kernel CAN interface.
. "$S/tests/socketcan/checks.sh"
check "library 400 (PCAN-Basic stand-in on socketcan:vcan0)" \
    env FERRULE_VM_LIBRARY=400 "$MASTER_CHECK"
finish
