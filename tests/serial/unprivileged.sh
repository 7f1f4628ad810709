#!/bin/sh
# Runs a test program as an ordinary user, with a virtual-bus directory of
# its own: as nobody when it is started as root, else as it is.  Serial
# ports opened exclusively must work for users without privileges, also
# after a host was killed.
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
export FERRULE_VBUS_DIR="$dir"
if [ "$(id -u)" = 0 ]; then
    chown nobody "$dir" &&
        setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$dir" "$@"
else
    "$@"
fi
