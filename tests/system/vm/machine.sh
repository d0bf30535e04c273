# SPDX-License-Identifier: MIT
# Sourced by the stage: the guest's disk made from the cached Debian root with
# the staged image installed as docs/deployment.md says, and one boot of it.

# vm_make_disk ROOT IMAGE WORK: WORK/disk.raw, a copy of ROOT with the staged
# program component IMAGE, the simulated daemon and the test's own units.
vm_make_disk() {
    local cached=$1 image=$2 work=$3 root="$3/root"
    rm -rf "$root"
    cp -a "$cached" "$root"
    # The deployment, as the docs give it (the account and the enable run in
    # the guest's root; "start" is for a running system).
    cp -a "$image/usr/." "$root/usr/"
    install -m 0755 "$VM_SIMULATOR" "$root/usr/local/bin/zuzov-sim"
    install -m 0644 "$VM_LIB_DIR"/guest/*.service "$root/etc/systemd/system/"
    chroot "$root" systemd-sysusers >/dev/null
    chroot "$root" systemctl enable zuzov.service tolvanex-test-control.service \
        tolvanex-test-deadline.service 2>/dev/null
    chroot "$root" systemctl enable tolvanex@ttyS1.service 2>/dev/null
    # The USB serial adapter marked as a remote's line (by its serial number).
    printf '%s\n' 'SUBSYSTEM=="tty", ATTRS{serial}=="TOLVANEX1", ENV{TOLVANEX_LINE}="1"' \
        >"$root/etc/udev/rules.d/59-tolvanex-line.rules"
    # A machine that is not on its first boot, with nothing timed to run.
    printf '%s\n' 5e1f0c6a3b2d4e8f9a0b1c2d3e4f5a6b >"$root/etc/machine-id"
    local unit
    for unit in apt-daily.timer apt-daily-upgrade.timer dpkg-db-backup.timer e2scrub_all.timer \
        fstrim.timer e2scrub_reap.service getty@tty1.service getty-static.service systemd-pstore.service; do
        ln -sf /dev/null "$root/etc/systemd/system/$unit"
    done
    mkdir -p "$root/dos"
    printf 'serial_port_speed=115200\nserial_protocol_version=1\n' >"$root/dos/zerizar.ini"
    rm -f "$work/disk.raw"
    mkfs.ext4 -q -F -L root -d "$root" "$work/disk.raw" 1600M
    rm -rf "$root"
}

# vm_boot DIR DEADLINE [KERNEL-ARGUMENT]...: (by default console=ttyS0: the
# kernel takes one console of the serial driver) starts the machine on DIR/../disk.raw
# (changes kept in a snapshot) and sets VM_PID, VM_LINE, VM_CTL, VM_MON,
# VM_USB; the host holds each pty open (QEMU drops what goes to a pty no one
# holds) in raw mode. The guest powers off DEADLINE seconds after boot.
vm_boot() {
    local dir=$1 deadline=$2 boot
    shift 2
    boot=$(ls "$VM_ROOT_CACHE"/boot/vmlinuz-* | head -1)
    mkdir -p "$dir"
    qemu-system-x86_64 -accel tcg -smp 2 -m 768 \
        -nodefaults -no-reboot -display none -nic none \
        -kernel "$boot" -initrd "${boot/vmlinuz/initrd.img}" \
        -append "root=/dev/vda rw tolvanex_test_deadline=$deadline ${*:-console=ttyS0}" \
        -drive "file=$dir/../disk.raw,format=raw,if=virtio,snapshot=on" \
        -serial "file:$dir/console.log" \
        -chardev "pty,id=line,logfile=$dir/line.log" -serial chardev:line \
        -chardev pty,id=ctl -device virtio-serial-pci -device virtserialport,chardev=ctl,name=ctl \
        -monitor "unix:$dir/monitor.sock,server=on,wait=off" \
        -chardev "pty,id=usb,logfile=$dir/usb.log" -device qemu-xhci,id=xhci \
        -device usb-serial,chardev=usb,id=adapter,bus=xhci.0,port=1,serial=TOLVANEX1 \
        >"$dir/qemu.out" 2>&1 &
    VM_PID=$!
    # The host's own limit, should the guest's deadline not end it.
    (
        trap 'kill "$nap"; exit' TERM
        sleep $((deadline + 60)) &
        nap=$!
        wait "$nap" && kill -KILL "$VM_PID"
    ) </dev/null >/dev/null 2>&1 &
    VM_WATCHDOG=$!
    local label n
    VM_MON=$dir/monitor.sock
    for label in line ctl usb; do
        for n in $(seq 100); do
            grep -q "(label $label)" "$dir/qemu.out" && break
            kill -0 "$VM_PID" 2>/dev/null || { cat "$dir/qemu.out"; return 1; }
            sleep 0.1
        done
        local pty
        pty=$(sed -n "s|.*redirected to \(/dev/pts/[0-9]*\) (label $label).*|\1|p" "$dir/qemu.out")
        [ -n "$pty" ] || { cat "$dir/qemu.out"; return 1; }
        vm_raw "$pty"
        case $label in
            line) VM_LINE=$pty; exec {VM_LINE_HOLD}<>"$pty" ;;
            ctl) VM_CTL=$pty; exec {VM_CTL_HOLD}<>"$pty" ;;
            usb) VM_USB=$pty; exec {VM_USB_HOLD}<>"$pty" ;;
        esac
    done
    # A console on the line writes more than a pty holds: unread, it would
    # stall the guest (a real UART sends on). The scenario stops the reader.
    if [ -n "${VM_DRAIN_LINE:-}" ]; then
        cat "$VM_LINE" >/dev/null &
        VM_DRAINER=$!
    fi
    export VM_LINE VM_CTL VM_MON VM_USB VM_PID VM_DRAINER
}

# vm_end: the machine gone, by QEMU's own quit or else killed; the ptys let go.
vm_end() {
    [ -n "${VM_PID:-}" ] || return 0
    if kill -0 "$VM_PID" 2>/dev/null; then
        printf 'quit\n' | timeout 10 socat - "UNIX-CONNECT:$VM_MON" >/dev/null 2>&1 || true
        local n
        for n in $(seq 50); do kill -0 "$VM_PID" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$VM_PID" 2>/dev/null || true
    fi
    wait "$VM_PID" 2>/dev/null || true
    [ -z "${VM_DRAINER:-}" ] || kill "$VM_DRAINER" 2>/dev/null || true
    kill "$VM_WATCHDOG" 2>/dev/null || true
    wait "$VM_WATCHDOG" 2>/dev/null || true
    local fd
    for fd in VM_LINE_HOLD VM_CTL_HOLD VM_USB_HOLD VM_CTL_FD; do
        [ -n "${!fd:-}" ] && eval "exec {$fd}>&-"
        unset "$fd"
    done
    VM_PID=
}
