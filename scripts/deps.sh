#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.  Quick when
# everything is already there: apt is only run for what is missing.
#   scripts/deps.sh          what the build and every test need (scripts/test)
#   scripts/deps.sh build    what the build needs (scripts/demo)
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev qt6-base-dev)
packages+=(libx11-dev) # the keyboard lock lights of the status bar (comes with qt6-base-dev)
if [ "${1:-}" != build ]; then
  packages+=(python3-can) # the python-can interface (python/) and its tests
  # the tests on a real kernel CAN stack in a virtual machine (tests/socketcan;
  # vm.sh fetches the kernel package itself with apt-get download)
  packages+=(qemu-system-x86 busybox-static cpio can-utils iproute2)
  packages+=(xvfb xauth)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
