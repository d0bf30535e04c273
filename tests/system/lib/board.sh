# SPDX-License-Identifier: MIT
# The emulated ARMv7 board, host side: sourced by the board's scenarios.
# board_root makes the guest's root once per stage (BOARD_WORK); board_boot
# starts it with the bridge's line on a pseudo-terminal the host holds open,
# guest runs a command in it, board_end powers it off (or kills it).
# Needs ROOT (the source tree) and BOARD_WORK (a folder of this run).

BOARD_GUEST="$ROOT/tests/system/board/guest"
BOARD_CACHE="$ROOT/build/board-cache"
REMOTE="$ROOT/build/host/remote/cli/tolvanex-remote"
board_qemu_pid=""

board_fail() {
    echo "FAIL $BOARD_SCENARIO: $*"
    [ -f "$BOARD_WORK/$BOARD_SCENARIO.log" ] && sed 's/^/  guest: /' "$BOARD_WORK/$BOARD_SCENARIO.log" | tail -n 40
    board_end
    exit 1
}

# Debian's ARMv7 kernel (the version linux-image-armmp points to) and the
# static BusyBox, into BOARD_CACHE/debs.
board_download() {
    local kernel
    kernel=$(apt-cache depends linux-image-armmp:armhf 2>/dev/null | sed -n 's/.*Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
    [ -n "$kernel" ] || return 1
    (cd "$BOARD_CACHE/debs" && timeout 600 apt-get download -q "$kernel" busybox-static:armhf) >/dev/null 2>&1
}

# The Debian packages the board boots, downloaded and unpacked once.
board_packages() {
    local stamp="$BOARD_CACHE/packages.done"
    [ -f "$stamp" ] && return 0
    rm -rf "$BOARD_CACHE" && mkdir -p "$BOARD_CACHE/debs"
    board_download || {
        # On a fresh machine: armhf may not be a foreign architecture yet, and
        # the package lists may be missing or stale.
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        dpkg --print-foreign-architectures | grep -qx armhf || $sudo dpkg --add-architecture armhf
        $sudo apt-get update -qq -o DPkg::Lock::Timeout=600 && board_download
    } || { echo "apt-get download of the board's kernel and BusyBox failed"; return 1; }
    for deb in "$BOARD_CACHE"/debs/*.deb; do dpkg-deb -x "$deb" "$BOARD_CACHE/unpacked"; done
    touch "$stamp"
}

# board_root IMAGE SIMULATOR: the guest's root in BOARD_WORK/root and its
# kernel in BOARD_WORK/vmlinuz: BusyBox as init, the C library of the cross
# toolchain, the staged image copied as deployment.md says, the daemon.
board_root() {
    local image=$1 simulator=$2 root="$BOARD_WORK/root" unpacked="$BOARD_CACHE/unpacked"
    rm -rf "$root" && mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,lib/modules,etc/init.d,proc,sys,dev,tmp,dos}
    cp "$unpacked/bin/busybox" "$root/bin/busybox"
    for applet in $(qemu-arm "$root/bin/busybox" --list); do
        [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
    done
    ln -sf ../bin/busybox "$root/sbin/init"
    local lib=/usr/arm-linux-gnueabihf/lib
    cp -L "$lib"/{ld-linux-armhf.so.3,libc.so.6,libm.so.6,libstdc++.so.6,libgcc_s.so.1} "$root/lib/"
    local module
    for module in virtio_mmio virtio_console usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
        find "$unpacked/lib/modules" -name "$module.ko" -exec cp {} "$root/lib/modules/" \;
    done
    cp -L "$unpacked"/boot/vmlinuz-* "$BOARD_WORK/vmlinuz"
    mkdir -p "$root/usr" && cp -a "$image/usr/." "$root/usr/"
    cp "$simulator" "$root/usr/bin/zuzov-sim"
    cp "$BOARD_GUEST/rcS" "$root/etc/init.d/rcS"
    cp "$BOARD_GUEST/zuzov" "$root/etc/init.d/zuzov"
    cp "$BOARD_GUEST/agent" "$root/sbin/agent"
    cp "$BOARD_GUEST/mdev.conf" "$root/etc/mdev.conf"
    cp "$BOARD_GUEST/tolvanex-unplugged" "$root/etc/tolvanex-unplugged"
    printf 'root:x:0:0:root:/:/bin/sh\ntolvanex:x:100:100::/:/bin/false\nnobody:x:65534:65534::/:/bin/false\n' >"$root/etc/passwd"
    printf 'root:x:0:\ntolvanex:x:100:\nnobody:x:65534:\n' >"$root/etc/group"
}

# The shipped inittab line for the board's port, as deployment.md says to
# install it: its first field names the port.
board_shipped_line() {
    grep '^ttyS0::' "$BOARD_WORK/root/usr/share/doc/tolvanex/inittab" | sed 's/^ttyS0::/ttyAMA0::/'
}

# board_boot NAME INITTAB_LINE [KERNEL_ARGUMENT]...: boots with that line for the
# bridge; sets BOARD_LINE (the host end of ttyAMA0, held open in raw mode).
# With board.usb=1: a USB serial adapter (QEMU's FTDI emulation) behind an xHCI
# controller, its host end in BOARD_ADAPTER (held open too: the emulator
# connects the device only once its pseudo-terminal is open).
board_boot() {
    BOARD_SCENARIO=$1
    local line=$2 root="$BOARD_WORK/root" run="$BOARD_WORK/$1"
    shift 2
    local usb=()
    [[ " $* " == *" board.usb=1 "* ]] &&
        usb=(-device qemu-xhci,id=xhci -chardev pty,id=adapter "-device" "$BOARD_ADAPTER_DEVICE")
    rm -rf "$run" && mkdir -p "$run"
    printf '::sysinit:/etc/init.d/rcS\n%s\n::once:/sbin/agent\n' "$line" >"$root/etc/inittab"
    (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$run/initrd"
    mkfifo "$run/control.in" "$run/control.out"
    qemu-system-arm -M virt,highmem=off -cpu cortex-a7 -m 256 -nic none -display none -no-reboot \
        -kernel "$BOARD_WORK/vmlinuz" -initrd "$run/initrd" \
        -append "rdinit=/sbin/init console=hvc0 quiet $*" \
        -chardev pty,id=line -serial chardev:line \
        -device virtio-serial-device \
        -chardev file,id=log,path="$BOARD_WORK/$BOARD_SCENARIO.log" -device virtconsole,chardev=log \
        -chardev pipe,id=control,path="$run/control" -device virtconsole,chardev=control \
        -monitor unix:"$run/monitor",server=on,wait=off -pidfile "$run/qemu.pid" "${usb[@]}" \
        >"$run/qemu.out" 2>&1 &
    board_qemu_pid=$!
    BOARD_STARTED=$SECONDS
    local n=0
    BOARD_LINE=""
    while [ -z "$BOARD_LINE" ] && [ $n -lt 100 ]; do
        BOARD_LINE=$(sed -n 's|.*char device redirected to \(/dev/pts/[0-9]*\) (label line).*|\1|p' "$run/qemu.out" 2>/dev/null)
        [ -n "$BOARD_LINE" ] || sleep 0.1
        n=$((n + 1))
    done
    [ -n "$BOARD_LINE" ] || board_fail "no pseudo-terminal from qemu: $(cat "$run/qemu.out")"
    # Held open from now on, or the emulator drops what the guest writes.
    exec {board_hold}<>"$BOARD_LINE"
    stty -F "$BOARD_LINE" raw -echo
    if [ ${#usb[@]} -gt 0 ]; then
        BOARD_ADAPTER=$(sed -n 's|.*char device redirected to \(/dev/pts/[0-9]*\) (label adapter).*|\1|p' "$run/qemu.out")
        [ -n "$BOARD_ADAPTER" ] || board_fail "no pseudo-terminal for the adapter"
        exec {board_hold_adapter}<>"$BOARD_ADAPTER"
        stty -F "$BOARD_ADAPTER" raw -echo
    fi
    exec {board_to_guest}<>"$run/control.in" {board_from_guest}<>"$run/control.out"
    local reply
    while IFS= read -r -t 60 reply <&"$board_from_guest"; do
        [ "$reply" = "@@ready" ] && return 0
    done
    board_fail "the guest's agent did not start"
}

# always-plugged: attached at every device_add, not only at a new open of the
# host end.
BOARD_ADAPTER_DEVICE="usb-serial,chardev=adapter,id=usbadapter,bus=xhci.0,always-plugged=on"

# monitor COMMAND: one command to the emulator's monitor; fails when the
# monitor answers with an error.
monitor() {
    local answer
    answer=$(printf '%s\n' "$1" | timeout 10 socat - UNIX-CONNECT:"$BOARD_WORK/$BOARD_SCENARIO/monitor" | tr -d '\r' | grep -a '^Error' || true)
    [ -z "$answer" ] || { echo "$answer"; return 1; }
}

# Plugs the adapter in; the emulator may still hold the last one's host end
# for a moment after device_del.
board_plug_adapter() {
    local tries=0
    until monitor "device_add $BOARD_ADAPTER_DEVICE" >/dev/null; do
        tries=$((tries + 1))
        [ $tries -lt 20 ] || return 1
        sleep 0.5
    done
}

# guest COMMAND: runs COMMAND in the guest (at most 60 s), prints its output,
# returns its status.
guest() {
    printf '%s\n' "$*" >&"$board_to_guest"
    local reply
    while IFS= read -r -t 60 reply <&"$board_from_guest"; do
        case $reply in
        "@@rc "*) return "${reply#@@rc }" ;;
        *) printf '%s\n' "$reply" ;;
        esac
    done
    echo "guest: no answer to $*"
    return 99
}

# guest_wait SECONDS COMMAND: until COMMAND succeeds in the guest; its output.
guest_wait() {
    local limit=$1 tries=0
    shift
    until guest "$@"; do
        tries=$((tries + 1))
        [ $tries -lt $((limit * 5)) ] || return 1
        sleep 0.2
    done
}

# Powers the guest off and waits for the emulator; kills it after 20 s.
board_end() {
    [ -n "$board_qemu_pid" ] || return 0
    if kill -0 "$board_qemu_pid" 2>/dev/null; then
        printf 'poweroff -f\n' >&"$board_to_guest" 2>/dev/null || true
        local n=0
        while kill -0 "$board_qemu_pid" 2>/dev/null && [ $n -lt 200 ]; do sleep 0.1; n=$((n + 1)); done
        kill -9 "$board_qemu_pid" 2>/dev/null || true
    fi
    wait "$board_qemu_pid" 2>/dev/null || true
    board_qemu_pid=""
    exec {board_hold}>&- {board_to_guest}>&- {board_from_guest}>&- 2>/dev/null || true
    [ -z "${board_hold_adapter:-}" ] || exec {board_hold_adapter}>&-
    board_hold_adapter=""
}

# remote ARGUMENT...: tolvanex-remote on the board's line.
remote() { timeout 60 "$REMOTE" --device "$BOARD_LINE" "$@"; }

# After a scenario, whatever ended it: no emulator of this run left.
board_reap() {
    local pidfile pid
    for pidfile in "$BOARD_WORK"/*/qemu.pid; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        grep -qa qemu-system-arm "/proc/$pid/cmdline" 2>/dev/null && kill -9 "$pid"
        rm -f "$pidfile"
    done
    return 0
}

# The terminal settings that contrib/serial-line.stty makes, one a line, as
# board_line_state shows them: a flag as its word, "name undef" as name=<undef>.
board_expected_flags() {
    sed 's/#.*//' "$ROOT/contrib/serial-line.stty" | tr -s ' \t\n' '\n' | sed '/^$/d' |
        awk '{ w[NR] = $0 } END { for (i = 1; i <= NR; i++) if (w[i + 1] == "undef") { print w[i] "=<undef>"; i++ } else print w[i] }'
}

# The guest's `stty -a` of its port, one setting a line (name=value for the
# characters, "speed N" for the speed).
board_line_state() {
    guest stty -a -F /dev/ttyAMA0 | sed -e 's/speed \([0-9]*\) baud/speed=\1/' -e 's/ = /=/g' | tr '; ' '\n\n' | sed '/^$/d'
}

# The settings of board_expected_flags that STATE (board_line_state) lacks.
board_missing_flags() {
    board_expected_flags | grep -vxF -f <(printf '%s\n' "$1")
}

# Throws away what the line holds (frames of an earlier bridge).
board_drain() {
    local junk
    while IFS= read -r -t 0.5 -N 4096 -u "$board_hold" junk; do :; done
}

# board_served_after FRAMING SECONDS: waits until a new bridge's banner and a
# reply have come; prints how many seconds that took.
board_served_after() {
    local started=$SECONDS
    remote --banner --framing "$1" --timeout "$2" GETREV >/dev/null 2>&1 || return 1
    echo $((SECONDS - started))
}

# What the guest holds besides: the number of bridges, of daemons, and of
# zombie processes.
board_processes() {
    guest 'echo "bridges=$(pidof tolvanex | wc -w) daemons=$(pidof zuzov-sim | wc -w) zombies=$(ps -o stat | grep -c "^Z")"'
}
