# SPDX-License-Identifier: MIT
# The emulated ARMv7 board (QEMU virt, Cortex-A7, Debian's armmp kernel,
# BusyBox as init), as the toolkit (tests/system/lib/kit.sh) boots it:
# board_packages fetches what it is made of once into CACHE, board_root makes
# the guest's root once per stage (BOARD_WORK), board_boot starts one boot.
# Needs ROOT (the source tree), CACHE (scripts/lib.sh) and BOARD_WORK.

BOARD_GUEST="$ROOT/tests/system/board/guest"
KIT_REMOTE="$ROOT/build/host/remote/cli/tolvanex-remote"
source "$ROOT/tests/system/lib/kit.sh"

# What the board is made of: Debian's ARMv7 kernel (the version
# linux-image-armmp points to) and the static BusyBox, each at the version
# apt would fetch; one "package=version" a line.
board_recipe() {
    local kernel package
    kernel=$(apt-cache depends linux-image-armmp:armhf 2>/dev/null |
        sed -n 's/.*Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1)
    [ -n "$kernel" ] || return 1
    for package in "$kernel" busybox-static:armhf; do
        printf '%s=%s\n' "$package" "$(apt-cache policy "$package" | sed -n 's/^ *Candidate: //p')"
    done
}

# board_packages: the packages of the recipe downloaded and unpacked into
# BOARD_CACHE (under CACHE, named by the recipe and this way of fetching it),
# unless a run before did it.
board_packages() {
    local recipe
    recipe=$(board_recipe) || {
        # On a fresh machine: armhf may not be a foreign architecture yet, and
        # the package lists may be missing or stale.
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        dpkg --print-foreign-architectures | grep -qx armhf || $sudo dpkg --add-architecture armhf
        $sudo apt-get update -qq -o DPkg::Lock::Timeout=600
        recipe=$(board_recipe)
    } || { echo "apt knows no ARMv7 kernel for the board"; return 1; }
    BOARD_CACHE="$CACHE/board-$({ printf '%s\n' "$recipe"; declare -f board_packages; } | sha256sum | cut -c1-16)"
    [ -f "$BOARD_CACHE/recipe" ] && return 0
    local new="$BOARD_CACHE.new"
    rm -rf "$new" && mkdir -p "$new/debs"
    (cd "$new/debs" && timeout 600 apt-get download -q $recipe) >"$new/download.log" 2>&1 ||
        { cat "$new/download.log"; echo "apt-get download of the board's kernel and BusyBox failed"; return 1; }
    local deb
    for deb in "$new"/debs/*.deb; do dpkg-deb -x "$deb" "$new/unpacked"; done
    printf '%s\n' "$recipe" >"$new/recipe"
    rm -rf "$BOARD_CACHE" && mv "$new" "$BOARD_CACHE"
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
    cp -a "$image/usr/." "$root/usr/"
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

# always-plugged: attached at every device_add, not only at a new open of the
# host end.
BOARD_ADAPTER_DEVICE="usb-serial,chardev=adapter,id=usbadapter,bus=xhci.0,always-plugged=on"

# board_boot NAME INITTAB_LINE [KERNEL_ARGUMENT]...: boots in BOARD_WORK/NAME
# with that line for the bridge, until the guest's shell answers. The rcS
# reads board.framing=, board.speed=, board.settings=, board.usb=1 and
# board.deadline= (seconds to the power-off, 60 by default). KIT_LINE is the
# host end of ttyAMA0; with board.usb=1 a USB serial adapter (QEMU's FTDI
# emulation) behind an xHCI controller, its host end in BOARD_ADAPTER.
board_boot() {
    BOARD_STARTED=$SECONDS
    local line=$2 root="$BOARD_WORK/root" run="$BOARD_WORK/$1"
    shift 2
    local usb=() deadline=60 argument
    for argument in "$@"; do
        case $argument in
            board.usb=1) usb=(-device qemu-xhci,id=xhci -chardev pty,id=adapter -device "$BOARD_ADAPTER_DEVICE") ;;
            board.deadline=*) deadline=${argument#*=} ;;
        esac
    done
    rm -rf "$run" && mkdir -p "$run"
    printf '::sysinit:/etc/init.d/rcS\n%s\n::once:/sbin/agent\n' "$line" >"$root/etc/inittab"
    (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$run/initrd"
    kit_qemu "$run" "$deadline" qemu-system-arm -M virt,highmem=off -cpu cortex-a7 -m 256 \
        -nic none -display none -no-reboot \
        -kernel "$BOARD_WORK/vmlinuz" -initrd "$run/initrd" \
        -append "rdinit=/sbin/init console=hvc0 quiet $*" \
        -chardev "pty,id=line,logfile=$run/line.log" -serial chardev:line \
        -device virtio-serial-device \
        -chardev "file,id=log,path=$run/console.log" -device virtconsole,chardev=log \
        -chardev pty,id=ctl -device virtserialport,chardev=ctl,name=ctl "${usb[@]}"
    kit_pty line KIT_LINE
    kit_pty ctl KIT_CTL
    [ ${#usb[@]} -eq 0 ] || kit_pty adapter BOARD_ADAPTER
    KIT_CTL_FD=""
    guest true || kit_fail "the guest's shell did not answer"
}

board_end() { kit_end; }

# Plugs the adapter in; the emulator may still hold the last one's host end
# for a moment after device_del.
board_plug_adapter() { kit_wait 10 monitor "device_add $BOARD_ADAPTER_DEVICE" >/dev/null; }

# What the guest holds besides: the number of bridges, of daemons, and of
# zombie processes.
board_processes() {
    guest 'echo "bridges=$(pidof tolvanex | wc -w) daemons=$(pidof zuzov-sim | wc -w) zombies=$(ps -o stat | grep -c "^Z")"'
}
