#!/usr/bin/env bash
# vm.sh: runs test scripts on a real Linux CAN stack inside a throw-away
# QEMU virtual machine (software emulation, 1 vCPU, no network), for
# machines whose own kernel has no SocketCAN.
#
#   vm.sh base OUT.cpio PATH...
#       Builds the base initramfs once: busybox, dash, iproute2's ip,
#       can-utils, setpriv, the CAN modules (can-dev, can, can-raw, vcan,
#       slcan) and every PATH (a file or a folder, copied at the same
#       absolute path so that RUNPATHs and paths baked into programs still
#       hold; ELF files bring their shared libraries).  A PATH ending in
#       ".list" is a file that names one host path per line (links and
#       the files they point to are both named).  Writes
#       OUT.cpio and OUT.cpio.kernel (the kernel it belongs to).
#   vm.sh run BASE.cpio SCRIPT [NAME=VALUE...]
#       Boots the base with a small second archive on top that holds
#       SCRIPT and the exports; runs SCRIPT under dash as root with vcan0
#       up, prints the console, and ends with the script's exit status.
#
# The kernel is Debian's linux-image package, fetched with `apt-get
# download` and unpacked with `dpkg-deb -x` into the cache (never
# installed); its compressed image is unpacked once into an ELF vmlinux
# that QEMU boots directly (PVH), which saves seconds under emulation.
#
# Environment: FERRULE_VM_CACHE kernel cache (default ./vm-cache),
# FERRULE_VM_TIMEOUT seconds per boot (default 240), FERRULE_VM_MEM MB
# (default 768), FERRULE_VM_QEMU the qemu program.
#
# Exit status: the script's own; 77 qemu (or another needed program) is
# missing, with the reason; 124 time limit; 125 the machine ended without
# the exit marker (boot failure, panic); 126 set-up error.
set -u -o pipefail

me=vm.sh
die() { echo "$me: $*" >&2; exit 126; }
skip() { echo "$me: SKIPPED: $*" >&2; exit 77; }

qemu=${FERRULE_VM_QEMU:-qemu-system-x86_64}
cache=${FERRULE_VM_CACHE:-$PWD/vm-cache}
limit=${FERRULE_VM_TIMEOUT:-240}
mem=${FERRULE_VM_MEM:-768}
modules="can-dev can can-raw vcan slcan"

need() {
    command -v "$qemu" >/dev/null 2>&1 || skip "no $qemu (apt-get install qemu-system-x86)"
    for t in "$@"; do
        command -v "$t" >/dev/null 2>&1 || skip "no $t (scripts/deps.sh installs it)"
    done
}

is_elf() { [ "$(head -c4 "$1" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ]; }

# The kernel package's name, fetched and unpacked into $cache/$pkg (kernel
# and CAN modules only: the whole package unpacks to some 400 MB).
fetch_kernel() {
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
          awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    if [ -z "$pkg" ]; then
        apt_update
        pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
              awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
    fi
    [ -n "$pkg" ] || die "apt knows no linux-image-amd64 package"
    kroot=$cache/$pkg
    [ -d "$kroot/boot" ] && return 0
    mkdir -p "$cache" || die "cannot make $cache"
    if ! download "$pkg"; then
        apt_update # a stale package list names a version the archive no longer has
        download "$pkg" || die "apt-get download $pkg failed"
    fi
    rm -rf "$kroot.tmp"
    dpkg-deb -x "$cache/$pkg"_*.deb "$kroot.tmp" || die "dpkg-deb -x failed"
    find "$kroot.tmp/lib/modules" -name '*.ko*' ! -path '*/can/*' -delete
    find "$kroot.tmp" -depth -type d -empty -delete
    rm -rf "$kroot" && mv "$kroot.tmp" "$kroot" || die "cannot make $kroot"
    rm -f "$cache/$pkg"_*.deb
    # an older kernel's files are of no more use
    find "$cache" -mindepth 1 -maxdepth 1 -name 'linux-image-*' ! -name "$pkg" -exec rm -rf {} +
}
download() { (cd "$cache" && rm -f "$1"_*.deb && apt-get download "$1" >/dev/null 2>&1); }
apt_update() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
    echo "$me: apt-get update (the package list is stale)" >&2
    $sudo apt-get update -qq >/dev/null 2>&1 || echo "$me: apt-get update failed" >&2
}

# The ELF image inside the compressed kernel: found by the compressor's
# magic bytes and kept once the result starts as an ELF file.
unpack_vmlinux() {
    local vmlinuz=$1 out=$2 magic off
    [ -s "$out" ] && return 0
    for magic in $'\xfd7zXZ\x00' $'\x28\xb5\x2f\xfd' $'\x1f\x8b\x08'; do
        for off in $(LC_ALL=C grep -abo "$magic" "$vmlinuz" | cut -d: -f1 | head -n3); do
            tail -c +$((off + 1)) "$vmlinuz" |
                { xz -dc 2>/dev/null || zstd -qdc 2>/dev/null || gzip -dc 2>/dev/null; } > "$out.tmp"
            if is_elf "$out.tmp"; then mv "$out.tmp" "$out"; return 0; fi
        done
    done
    rm -f "$out.tmp"
    die "cannot find the ELF kernel inside $vmlinuz"
}

# Copies host path $1 to $root at the same path; ELF files are noted for
# the one ldd run of copy_libs.
elfs=()
add_path() {
    local src f
    src=$(readlink -f -- "$1") || die "no such file: $1"
    [ -e "$src" ] || die "no such file: $1"
    mkdir -p "$root$(dirname "$1")"
    if [ -d "$src" ]; then
        mkdir -p "$root$1" && cp -a "$src/." "$root$1/" || die "cannot copy $1"
        while IFS= read -r -d '' f; do is_elf "$f" && elfs+=("$f"); done \
            < <(find "$src" -type f \( -perm -u+x -o -name '*.so*' \) -print0)
    elif [ -L "$1" ] && [ "$src" != "$1" ]; then # a link stays a link
        [ -e "$root$src" ] || add_path "$src"
        ln -sfn "$src" "$root$1"
    else
        # timestamps kept: a compiled Python module is valid only for the
        # modification time of its source
        cp -L --preserve=mode,timestamps "$src" "$root$1" || die "cannot copy $1"
        is_elf "$src" && elfs+=("$src")
    fi
    return 0
}
# Copies the files that list $1 names in one go (links stay links, times
# are kept); those that look like programs or libraries go to copy_libs.
add_list() {
    local f
    sed -n 's|^/||p' "$1" | tar -C / -cf - --no-recursion -T - |
        tar -C "$root" -xf - --keep-directory-symlink || die "cannot copy the files of $1"
    while IFS= read -r f; do is_elf "$f" && elfs+=("$f"); done \
        < <(grep -E '\.so($|\.)|/s?bin/' "$1")
    return 0
}
copy_libs() {
    local lib
    [ ${#elfs[@]} -gt 0 ] || return 0
    printf '%s\0' "${elfs[@]}" | xargs -0 ldd 2>/dev/null |
        awk '/=> \// {print $3} /^\t\/[^ ]+ \(/ {print $1}' | sort -u |
        while read -r lib; do
            [ -e "$root$lib" ] && continue
            mkdir -p "$root$(dirname "$lib")" && cp -L "$lib" "$root$lib"
        done
}

build_base() {
    local out=$1 m ko t p
    shift
    need busybox cpio dpkg-deb apt-get ldd dash
    is_elf "$(command -v busybox)" && ! ldd "$(command -v busybox)" >/dev/null 2>&1 ||
        skip "busybox is not the static one (apt-get install busybox-static)"
    fetch_kernel
    local vmlinuz moddir
    vmlinuz=$(ls "$kroot"/boot/vmlinuz-* 2>/dev/null | head -n1)
    [ -n "$vmlinuz" ] || die "no boot/vmlinuz-* in $kroot"
    unpack_vmlinux "$vmlinuz" "$kroot/boot/vmlinux"
    moddir=$(ls -d "$kroot"/lib/modules/*/ | head -n1)

    work=$(mktemp -d "${TMPDIR:-/tmp}/ferrule-vm.XXXXXX") || die "mktemp failed"
    trap 'rm -rf "$work"' EXIT
    root=$work/root
    mkdir -p "$root"/{proc,sys,dev,tmp,run,root,home/user,etc,vm/bb,vm/mod,usr/bin,usr/sbin,usr/lib,usr/lib64}
    for d in bin sbin lib lib64; do # the host's merged /usr, so ldd's paths hold
        if [ -L "/$d" ]; then ln -s "$(readlink "/$d")" "$root/$d"; else mkdir -p "$root/$d"; fi
    done
    cp "$(command -v busybox)" "$root/vm/bb/busybox"
    # Scripts run under dash: Debian's busybox sh prefers its own applets,
    # and busybox's ip cannot add a vcan interface.
    add_path "$(readlink -f "$(command -v dash)")"
    ln -sf "$(readlink -f "$(command -v dash)")" "$root/vm/sh"
    ln -sf "$(readlink -f "$(command -v dash)")" "$root/usr/bin/sh"
    printf 'root:x:0:0:root:/root:/bin/sh\nuser:x:1000:1000:user:/home/user:/bin/sh\n' > "$root/etc/passwd"
    printf 'root:x:0:\nuser:x:1000:\n' > "$root/etc/group"
    chmod 1777 "$root/tmp"
    for t in ip candump cansend cangen setpriv; do
        p=$(command -v "$t") || skip "no $t (scripts/deps.sh installs it)"
        add_path "$p"
    done
    for p in "$@"; do
        case "$p" in
            *.list) add_list "$p" ;;
            *) add_path "$p" ;;
        esac
    done
    copy_libs
    for m in $modules; do
        ko=$(find "$moddir" -name "$m.ko*" | head -n1)
        [ -n "$ko" ] || die "no module $m in $moddir"
        case "$ko" in
            *.xz) xz -dc "$ko" ;;
            *.zst) zstd -qdc "$ko" ;;
            *.gz) gzip -dc "$ko" ;;
            *) cat "$ko" ;;
        esac > "$root/vm/mod/$m.ko" || die "cannot unpack $ko"
    done
    cat > "$root/init" <<EOF
#!/vm/bb/busybox sh
/vm/bb/busybox --install -s /vm/bb
export PATH=/usr/local/bin:/usr/bin:/usr/sbin:/bin:/sbin:/vm/bb
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
for m in $modules; do insmod /vm/mod/\$m.ko || echo "vm: insmod \$m failed"; done
ip link set lo up
ip link add dev vcan0 type vcan && ip link set vcan0 up || echo "vm: no vcan0"
echo FERRULE-VM-BEGIN
/vm/sh /vm/run.sh < /dev/null
echo "FERRULE-VM-EXIT=\$?"
poweroff -f
EOF
    chmod 755 "$root/init"
    (cd "$root" && find . | cpio -o -H newc --quiet) > "$out.tmp" || die "cpio failed"
    mv "$out.tmp" "$out" && echo "$kroot/boot/vmlinux" > "$out.kernel"
    echo "$me: base $out ($(du -m "$out" | cut -f1) MB, kernel $pkg)"
}

sq() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

run_script() {
    local base=$1 script=$2 kernel kv
    shift 2
    need cpio
    [ -s "$base" ] && [ -s "$base.kernel" ] || die "no base $base (build it with: $me base)"
    kernel=$(cat "$base.kernel")
    [ -s "$kernel" ] || die "the kernel of $base is gone: build the base again"
    [ -r "$script" ] || die "no script $script"
    work=$(mktemp -d "${TMPDIR:-/tmp}/ferrule-vm.XXXXXX") || die "mktemp failed"
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/top/vm"
    {
        echo 'export PATH=/usr/local/bin:/usr/bin:/usr/sbin:/bin:/sbin:/vm/bb'
        echo 'export HOME=/root TMPDIR=/tmp'
        for kv in "$@"; do
            case "$kv" in *=*) ;; *) die "not NAME=VALUE: $kv" ;; esac
            echo "export ${kv%%=*}=$(sq "${kv#*=}")"
        done
        echo 'cd /tmp'
        cat "$script"
    } > "$work/top/vm/run.sh"
    (cd "$work/top" && find . | cpio -o -H newc --quiet) > "$work/top.cpio" || die "cpio failed"
    cat "$base" "$work/top.cpio" > "$work/initrd.cpio"
    local accel=tcg t0 t1 qrc rc
    [ -w /dev/kvm ] && accel=kvm:tcg
    t0=$(date +%s.%N)
    # no_timer_check: on a loaded host the emulated machine's timer may miss
    # the kernel's boot-time check, which then panics ("IO-APIC + timer
    # doesn't work").
    timeout "$limit" "$qemu" -accel "$accel" -m "$mem" -smp 1 -nographic -no-reboot -nic none \
        -kernel "$kernel" -initrd "$work/initrd.cpio" \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 8250.nr_uarts=1 no_timer_check" < /dev/null 2>&1 |
        tr -d '\r' | tee "$work/console.log"
    qrc=${PIPESTATUS[0]}
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "vm.sh: the machine ran %.1f s\n", b - a }'
    [ "$qrc" = 124 ] && { echo "$me: time limit ($limit s) hit" >&2; exit 124; }
    rc=$(sed -n 's/^FERRULE-VM-EXIT=\([0-9]*\)$/\1/p' "$work/console.log" | tail -n1)
    [ -n "$rc" ] || { echo "$me: the machine ended without an exit marker (qemu $qrc)" >&2; exit 125; }
    exit "$rc"
}

case "${1:-}" in
    base) [ $# -ge 2 ] || die "usage: $me base OUT.cpio PATH..."; shift; build_base "$@" ;;
    run) [ $# -ge 3 ] || die "usage: $me run BASE.cpio SCRIPT [NAME=VALUE...]"; shift; run_script "$@" ;;
    -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "usage: $me base OUT.cpio PATH... | run BASE.cpio SCRIPT [NAME=VALUE...]" ;;
esac
