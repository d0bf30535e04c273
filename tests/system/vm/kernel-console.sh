# SPDX-License-Identifier: MIT
# The kernel's console on the bridge's port (console=ttyS1, the last console=
# and so /dev/console): what the remote sees during the boot, which of the
# getty generator's serial-getty@ttyS1 and the bridge wins (the unit's
# Conflicts=), and the remedy docs/deployment.md gives, applied live: the
# getty masked, the kernel's console quiet.
set -u
source "$(dirname "$0")/lib.sh"

guest -t 150 "systemctl is-system-running --wait >/dev/null" || true
kit_drain_stop
bytes=$(line_mark)
kernel=$(tr -d '\000-\011\013-\037' <"$KIT_DIR/line.log" | grep -a -c '^\[ *[0-9]*\.[0-9]*\]' || true)
generated=$(guest "ls /run/systemd/generator/getty.target.wants/" | tr '\n' ' ')
getty=$(guest "systemctl is-active serial-getty@ttyS1.service" || true)
bridge=$(guest "systemctl is-active tolvanex@ttyS1.service" || true)
banners=$(line_frames_since 0 "TOLVANEX 1.2")
kit_note "during the boot the remote got $bytes bytes: $kernel kernel message lines, $banners banner(s)," \
    "$(line_frames_since 0 'login:') login prompt(s); generated: $generated; serial-getty@ttyS1 $getty, tolvanex@ttyS1 $bridge"
[ "$bytes" -gt 1000 ] && [ "$kernel" -gt 10 ] || kit_fail "no kernel messages on the line: is the console on ttyS1?"
[ "$getty" = active ] && [ "$bridge" = active ] && kit_fail "a getty and the bridge both on the line"
after=$(($(line_mark) - $(grep -a -b -o 'TOLVANEX 1.2' "$KIT_DIR/line.log" | head -1 | cut -d: -f1)))
kit_note "after the banner, $after bytes more of the console came on the line; the journal:" \
    "$(guest "journalctl -q -b -o cat | grep -e 'getty@ttyS1' -e 'onflict' | head -3" | tr '\n' ' ')"

# A kernel error reaches the remote, in the middle of what it reads.
drain_line
mark=$(line_mark)
guest "echo '<3>tolvanex test: an error the kernel logs' >/dev/kmsg"
kit_wait 10 line_has_since "$mark" "tolvanex test" || kit_fail "no kernel message on the line"
seen=$(remote -n -f 1 -t 3 NUMLIST 2>&1)
kit_note "a kernel error while serving reaches the line; the remote then: ${seen#tolvanex-remote: }"

# The remedy, live: the getty masked, the bridge started (which stops a getty
# by its Conflicts=), the console's log level down to emergencies only.
guest "systemctl mask serial-getty@ttyS1.service && systemctl start tolvanex@ttyS1.service && dmesg -n 1" ||
    kit_fail "the remedy failed"
guest_until 20 "systemctl -q is-active tolvanex@ttyS1.service && ! systemctl -q is-active serial-getty@ttyS1.service"
drain_line
guest "systemctl restart tolvanex@ttyS1.service"
wait_for_banner 30 -f 1 >/dev/null || kit_fail "the remedy: no banner"
mark=$(line_mark)
guest "echo '<3>tolvanex test: an error the kernel logs' >/dev/kmsg"
got=$(remote -n -f 1 NUMLIST GETREV 2>&1) || kit_fail "the remedy: a kernel message broke the session: $got"
line_has_since "$mark" "tolvanex test" && kit_fail "the remedy: a kernel message reached the line"
kit_pass "boot: $bytes bytes of console on the line; getty $getty, bridge $bridge; masked getty and dmesg -n 1: served, kernel errors kept off the line"
