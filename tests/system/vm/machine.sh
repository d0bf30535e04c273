# SPDX-License-Identifier: MIT
# The systemd machine, as the toolkit (tests/system/lib/kit.sh, which
# tests/system/vm/lib.sh sources) boots it: the guest's disk made from the
# cached Debian root with the staged image installed as docs/deployment.md
# says, and one boot of it (QEMU, TCG).

# vm_make_disk ROOT IMAGE WORK: WORK/disk.raw, a copy of ROOT with the staged
# program component IMAGE, the simulated daemon and the test's own units.
vm_make_disk() {
    local cached=$1 image=$2 work=$3 root="$3/root"
    rm -rf "$root"
    mkdir -p "$root" && cp -a "$cached/." "$root/"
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
# kernel takes one console of the serial driver) starts the machine on
# DIR/../disk.raw (changes kept in a snapshot), the toolkit's KIT_* set for the
# boot (tests/system/lib/kit.sh) and, by their older names, VM_PID, VM_LINE,
# VM_CTL, VM_MON, VM_USB. The guest powers off DEADLINE seconds after boot.
# With KIT_DRAIN_LINE set the line is read away from the start.
vm_boot() {
    local dir=$1 deadline=$2 boot
    shift 2
    boot=$(ls "$VM_ROOT_CACHE"/boot/vmlinuz-* | head -1)
    kit_qemu "$dir" "$deadline" qemu-system-x86_64 -accel tcg -smp 2 -m 768 \
        -nodefaults -no-reboot -display none -nic none \
        -kernel "$boot" -initrd "${boot/vmlinuz/initrd.img}" \
        -append "root=/dev/vda rw tolvanex_test_deadline=$deadline ${*:-console=ttyS0}" \
        -drive "file=$dir/../disk.raw,format=raw,if=virtio,snapshot=on" \
        -serial "file:$dir/console.log" \
        -chardev "pty,id=line,logfile=$dir/line.log" -serial chardev:line \
        -chardev pty,id=ctl -device virtio-serial-pci -device virtserialport,chardev=ctl,name=ctl \
        -chardev "pty,id=usb,logfile=$dir/usb.log" -device qemu-xhci,id=xhci \
        -device usb-serial,chardev=usb,id=adapter,bus=xhci.0,port=1,serial=TOLVANEX1
    kit_pty line KIT_LINE
    kit_pty ctl KIT_CTL
    kit_pty usb VM_USB
    VM_DIR=$dir VM_PID=$KIT_PID VM_LINE=$KIT_LINE VM_CTL=$KIT_CTL VM_MON=$KIT_MON VM_DRAINER=${KIT_DRAINER:-}
    export VM_DIR VM_PID VM_LINE VM_CTL VM_MON VM_USB VM_DRAINER
}

# vm_end: the machine gone, by QEMU's own quit or else killed; the ptys let go.
vm_end() { kit_end; }
