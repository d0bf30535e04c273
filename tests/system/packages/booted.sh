#!/bin/bash
# SPDX-License-Identifier: MIT
# booted.sh VERSION UPGRADE_VERSION: the packages on a booted systemd machine
# (systemd as PID 1), with the amd64 packages of VERSION in $DEBS/first and of
# UPGRADE_VERSION in $DEBS/second on its disk, the machine's own simulated
# daemon running as zuzov.service from /etc/systemd/system. Installed with
# apt; on that player the simulated daemon's alias is refused, and over a
# daemon's unit in /usr/lib the simulated daemon does not start. Then the daemon's unit goes
# (a computer without a player daemon) and README.Debian is followed:
# zuzov-sim.service and a port enabled, NUMLIST served from the host on the
# line, also as the boot's target starts them; upgraded, and served by the new program; removed and purged, after
# which systemd knows none of the units. Prints one verdict line.
set -u
source "$(dirname "$0")/../vm/lib.sh"
version=$1 upgrade_version=$2
DEBS=${DEBS:-/usr/local/share/tolvanex-debs}
packages="tolvanex libtolvanex-client1 libtolvanex-client-dev tolvanex-remote zuzov-sim"
port=tolvanex@ttyS1.service
port_link=/etc/systemd/system/zuzov.service.wants/$port

# installed VERSION: every package of ours at VERSION, or the scenario fails.
installed() {
    local got want
    got=$(guest "dpkg-query -W -f='\${Package} \${Status} \${Version}\n' $packages | sort")
    want=$(for p in $packages; do echo "$p install ok installed $1"; done | sort)
    [ "$got" = "$want" ] || vm_fail "not every package at $1: $got"
}
# unit_state UNIT: its load and active state, as systemd has them now.
unit_state() { guest "systemctl show -P LoadState $1; systemctl show -P ActiveState $1" | tr '\n' ' '; }
# served WHEN: NUMLIST through the bridge on the line gives the three lists.
served() {
    local got
    drain_line
    got=$(remote -n -f 1 NUMLIST 2>&1) && [ "$got" = 3 ] || vm_fail "$1: NUMLIST gave '$got'"
}
# new_banner_since MARK: a bridge greeted the line after MARK (within 60 s).
new_banner_since() {
    local _
    for _ in $(seq 300); do
        line_has_since "$1" "TOLVANEX" && return 0
        sleep 0.2
    done
    return 1
}

guest -t 150 "systemctl is-system-running --wait >/dev/null" || true
guest "systemctl -q is-active zuzov.service" || vm_fail "the machine's own daemon is not running"

out=$(guest -t 240 "apt-get install -y -q $DEBS/first/*.deb") || vm_fail "apt-get install: $out"
installed "$version"
guest "id tolvanex" >/dev/null || vm_fail "no account tolvanex after the install"
[ "$(guest "systemctl is-enabled zuzov-sim.service")" = disabled ] ||
    vm_fail "zuzov-sim.service enabled by the install"
[ "$(unit_state zuzov-sim.service)" = "loaded inactive " ] ||
    vm_fail "zuzov-sim.service after the install: $(unit_state zuzov-sim.service)"

# On a player whose daemon's unit is a file in /etc/systemd/system.
out=$(guest "systemctl enable zuzov-sim.service") &&
    vm_fail "the alias was enabled over the daemon's own unit in /etc: $out"
grep -q 'already exists' <<<"$out" || vm_fail "the alias refused, but not as expected: $out"
[ "$(guest "systemctl show -P Id zuzov.service")" = zuzov.service ] ||
    vm_fail "zuzov.service is no longer the daemon's own unit"
# The boot's link is made all the same: the simulated daemon must not start.
started=$(guest "systemctl start zuzov-sim.service") && vm_fail "zuzov-sim.service started beside the daemon: $started"
[ "$(guest "systemctl show -P AssertResult zuzov-sim.service")" = no ] || vm_fail "not refused by its assertion: $started"
guest "systemctl disable -q zuzov-sim.service && systemctl -q is-active zuzov.service" ||
    vm_fail "the daemon's own unit not running after zuzov-sim.service was disabled"
vm_note "daemon's unit in /etc: systemctl enable zuzov-sim.service refused ($out); a start refused by its assertion"

# On a player whose daemon's unit is shipped in /usr/lib/systemd/system the
# alias can be enabled. Over the running daemon systemd counts the daemon as
# zuzov-sim.service and starts nothing; over a stopped one (as at the next
# boot) the simulated daemon refuses to start. Disabled, and the daemon
# started again, each time the name is the daemon's own.
guest "systemctl disable -q --now zuzov.service && mv /etc/systemd/system/zuzov.service /usr/lib/systemd/system/ &&
    systemctl daemon-reload && systemctl start zuzov.service" || vm_fail "the daemon's unit not moved to /usr/lib"
daemon_back() {
    guest "systemctl disable -q --now zuzov-sim.service && systemctl start zuzov.service" ||
        vm_fail "$1: disable --now zuzov-sim.service, start zuzov.service failed"
    [ "$(guest "readlink -f \$(systemctl show -P FragmentPath zuzov.service); systemctl is-active zuzov.service zuzov-sim.service")" = \
        $'/usr/lib/systemd/system/zuzov.service\nactive\ninactive' ] ||
        vm_fail "$1: disabled again, zuzov.service is not the daemon's own unit, running"
}
out=$(guest "systemctl enable --now zuzov-sim.service") || vm_fail "the alias over a running daemon: $out"
guest "pgrep -u tolvanex -x zuzov-sim" && vm_fail "a simulated daemon started over the running daemon"
counted=$(guest "ps -o user=,comm= -p \$(systemctl show -P MainPID zuzov-sim.service)" | tr -s " ")
[ "$counted" = "root zuzov-sim" ] || vm_fail "over the running daemon, zuzov-sim.service counts: $counted"
daemon_back "over the running daemon"
guest "systemctl stop zuzov.service" || vm_fail "the daemon not stopped"
out=$(guest "systemctl enable --now zuzov-sim.service") && vm_fail "the simulated daemon started over the daemon's unit in /usr/lib: $out"
[ "$(guest "systemctl show -P AssertResult zuzov-sim.service")" = no ] || vm_fail "not refused by its assertion: $out"
guest "pgrep -u tolvanex -x zuzov-sim" && vm_fail "a simulated daemon runs over the daemon's unit in /usr/lib"
daemon_back "over the stopped daemon"
vm_note "daemon's unit in /usr/lib: the alias enabled over the running daemon starts nothing; over the stopped one the start fails ($(tail -1 <<<"$out")); disable --now and a start give the name back"

# A computer without a player daemon: the bridge alone has none to bind to.
guest "systemctl stop zuzov.service && rm /usr/lib/systemd/system/zuzov.service && systemctl daemon-reload" ||
    vm_fail "the machine's own daemon not taken away"
out=$(guest "systemctl enable --now $port") && vm_fail "the port served with no zuzov.service: $out"
grep -q 'zuzov.service not found' <<<"$out" || vm_fail "the port without a daemon's unit: $out"
guest "systemctl disable -q $port" || vm_fail "the port not disabled"

# README.Debian's steps (the disk holds /dos/zerizar.ini: 115200, framing 1).
guest "systemctl enable -q --now zuzov-sim.service" || vm_fail "enable --now zuzov-sim.service failed"
[ "$(guest "systemctl show -P Id zuzov.service")" = zuzov-sim.service ] ||
    vm_fail "zuzov.service does not name the simulated daemon"
guest_until 10 "[ -S /tmp/dozizuze ]"
socket=$(guest "stat -c '%U %A' /tmp/dozizuze; pgrep -u tolvanex -x zuzov-sim >/dev/null && echo 'runs as tolvanex'")
[ "$socket" = $'tolvanex srwx------\nruns as tolvanex' ] || vm_fail "the simulated daemon's socket: $socket"
mark=$(line_mark)
guest "systemctl enable -q --now $port" || vm_fail "enable --now $port failed"
new_banner_since "$mark" || vm_fail "no banner on the line after enable --now $port"
served "installed"
# As at the next boot: the boot's target brings the simulated daemon, and it the port.
guest "systemctl stop zuzov-sim.service" || vm_fail "zuzov-sim.service not stopped"
[ "$(guest "systemctl is-active $port")" = inactive ] || vm_fail "$port runs on without its daemon"
mark=$(line_mark)
guest "systemctl start multi-user.target" || vm_fail "multi-user.target not started"
new_banner_since "$mark" || vm_fail "multi-user.target started, no banner on the line"
served "as at boot"
vm_note "README.Debian's steps: zuzov.service is zuzov-sim.service, socket '$(head -1 <<<"$socket")', NUMLIST served"

# The upgrade restarts the simulated daemon and the port on the new program.
before=$(guest "systemctl show -P MainPID $port")
mark=$(line_mark)
out=$(guest -t 240 "apt-get install -y -q $DEBS/second/*.deb") || vm_fail "apt-get install (upgrade): $out"
installed "$upgrade_version"
new_banner_since "$mark" || vm_fail "no new banner on the line after the upgrade"
guest_until 30 "systemctl -q is-active $port zuzov-sim.service"
after=$(guest "systemctl show -P MainPID $port")
[ "$after" != "$before" ] && [ "$after" != 0 ] || vm_fail "the port's bridge not restarted by the upgrade ($before, $after)"
served "upgraded"

# tolvanex alone first: its own scripts make systemd forget its unit.
out=$(guest -t 120 "apt-get remove -y -q tolvanex") || vm_fail "apt-get remove tolvanex: $out"
[ "$(unit_state "$port")" = "not-found inactive " ] || vm_fail "$port after removing tolvanex: $(unit_state "$port")"
guest "systemctl -q is-active zuzov-sim.service" || vm_fail "removing tolvanex stopped the simulated daemon"
out=$(guest -t 120 "apt-get remove -y -q $packages") || vm_fail "apt-get remove: $out"
for unit in "$port" zuzov-sim.service zuzov.service; do
    [ "$(unit_state "$unit")" = "not-found inactive " ] || vm_fail "$unit after remove: $(unit_state "$unit")"
done
guest "pgrep -x tolvanex || pgrep -x zuzov-sim" && vm_fail "a program of ours still runs after remove"
guest "[ -L $port_link ]" || vm_fail "remove dropped the port's link (a reinstall would not serve it)"

# What has links to purge (the port's, the alias) is what dpkg still knows.
left=$(guest "dpkg-query -W -f='\${db:Status-Abbrev} \${Package}\n' $packages 2>/dev/null | sed -n 's/^rc *//p'" | tr '\n' ' ')
[ "$left" = "tolvanex zuzov-sim " ] || vm_fail "after remove, left to purge: '$left'"
out=$(guest -t 120 "apt-get purge -y -q $left") || vm_fail "apt-get purge: $out"
left=$(guest "find /etc/systemd /usr/lib/systemd /usr/lib/sysusers.d /var/lib/systemd -name 'tolvanex@*' -o -name 'tolvanex.conf' -o -name 'zuzov*'; dpkg -l $packages 2>/dev/null | grep '^[a-z][a-z] '")
[ -z "$left" ] || vm_fail "after purge: $left"
known=$(guest "systemctl list-units --all --plain --no-legend 'tolvanex@*' 'zuzov*'; systemctl list-unit-files --plain --no-legend 'tolvanex@*' 'zuzov*'")
[ -z "$known" ] || vm_fail "after purge systemd still knows: $known"
for unit in "$port" zuzov-sim.service zuzov.service; do
    [ "$(unit_state "$unit")" = "not-found inactive " ] || vm_fail "$unit after purge: $(unit_state "$unit")"
done
failed=$(guest "systemctl --failed --plain --no-legend")
[ -z "$failed" ] || vm_fail "failed units after purge: $failed"

vm_pass "installed $version with apt under systemd; the alias refused on a player; as README.Debian says, $port" \
    "served NUMLIST through zuzov-sim.service; upgraded to $upgrade_version and served by the new program;" \
    "removed (the port's link kept) and purged: systemd knows none of the units"
