#!/bin/bash
# SPDX-License-Identifier: MIT
# lifecycle.sh VERSION UPGRADE_VERSION: the packages' whole life on a Debian
# system, run as root chrooted in a copy of the Debian root, with the amd64
# packages of VERSION in /work/first and of UPGRADE_VERSION in /work/second.
# Installed; the account made and no port enabled; one port enabled as the
# integrator does; the port served by the installed program, line flags and
# simulated daemon, driven by the installed remote; upgraded; removed (the
# port's link kept) and purged (nothing of ours left but the account, which
# Debian keeps). Prints one verdict line.
set -euo pipefail
version=$1 upgrade_version=$2
packages=(tolvanex libtolvanex-client1 libtolvanex-client-dev tolvanex-remote zuzov-sim)
port_link=/etc/systemd/system/zuzov.service.wants/tolvanex@ttyS1.service
log=/work/lifecycle.log
: >"$log"

fail() {
    echo "packages lifecycle: FAIL: $*"
    exit 1
}
quietly() { "$@" >>"$log" 2>&1 || { cat "$log"; fail "$*"; }; }

# Every path a package could leave behind (logs and caches aside).
system_files() {
    find / -xdev \( -path /proc -o -path /dev -o -path /run -o -path /tmp -o -path /work \
        -o -path /var/log -o -path /var/cache \) -prune -o -print | sort
}
installed_version() { dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null || true; }

# The port as tolvanex@ttyS1 serves it: the installed line flags on the line,
# the bridge as its account, the simulated daemon on the fixed socket (this
# root's own /tmp) under the same account, so the bridge trusts and reaches it.
serve_numlist() {
    local as=(setpriv --reuid=tolvanex --regid=tolvanex --clear-groups) sim reply
    rm -f /tmp/dozizuze
    "${as[@]}" zuzov-sim >/tmp/zuzov-sim.log 2>&1 &
    sim=$!
    for _ in $(seq 200); do [ -S /tmp/dozizuze ] && break; sleep 0.05; done
    [ -S /tmp/dozizuze ] || fail "zuzov-sim did not listen: $(cat /tmp/zuzov-sim.log)"
    reply=$(timeout 30 tolvanex-remote --timeout 5 --run \
        "stty \$(sed 's/#.*//' /usr/share/tolvanex/serial-line.stty) && exec ${as[*]} /usr/bin/tolvanex" \
        NUMLIST 2>>"$log") || true
    kill "$sim"
    wait "$sim" || true
    # The simulated daemon's built-in catalogue holds three lists.
    [ "$reply" = 3 ] || fail "NUMLIST through the installed bridge gave '$reply': $(cat "$log")"
}

system_files >/work/before.files

quietly dpkg -i /work/first/*.deb
for package in "${packages[@]}"; do
    [ "$(installed_version "$package")" = "install ok installed $version" ] ||
        fail "$package: $(installed_version "$package")"
done
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd tolvanex) || fail "no account tolvanex"
[ "$uid" -lt 1000 ] && [ "$shell" = /usr/sbin/nologin ] && [ "$home" = / ] ||
    fail "account tolvanex: uid $uid, home $home, shell $shell"
enabled=$(find /etc/systemd/system -name 'tolvanex@*')
[ -z "$enabled" ] || fail "a port is enabled by the package: $enabled"

quietly systemctl enable tolvanex@ttyS1.service
[ "$(readlink -f "$port_link")" = "$(readlink -f /usr/lib/systemd/system/tolvanex@.service)" ] ||
    fail "systemctl enable made no link $port_link to the installed unit"
[ "$(systemctl is-enabled tolvanex@ttyS1.service)" = enabled ] || fail "tolvanex@ttyS1 not enabled"
serve_numlist

# The upgrade keeps the account and the port, and the new program serves.
quietly dpkg -i /work/second/*.deb
[ "$(installed_version tolvanex)" = "install ok installed $upgrade_version" ] ||
    fail "after the upgrade: $(installed_version tolvanex)"
[ "$(id -u tolvanex)" = "$uid" ] || fail "the upgrade changed the account's uid"
[ -L "$port_link" ] || fail "the upgrade lost the port's link"
serve_numlist

quietly apt-get remove -y "${packages[@]}"
for path in /usr/bin/tolvanex /usr/lib/systemd/system/tolvanex@.service /usr/bin/tolvanex-remote; do
    [ ! -e "$path" ] || fail "$path left after remove"
done
[ -L "$port_link" ] || fail "remove dropped the port's link (a reinstall would not serve it)"

# Only what has something left to purge (the links of the units: tolvanex's
# instances, zuzov-sim's alias) is still known to dpkg.
left=$({ dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true; } |
    sed -n 's/^rc *//p' | tr '\n' ' ')
[ "$left" = "tolvanex zuzov-sim " ] || fail "after remove, left to purge: '$left'"
quietly apt-get purge -y tolvanex zuzov-sim
for package in "${packages[@]}"; do
    case $(installed_version "$package") in "" | "unknown ok not-installed"*) ;;
        *) fail "$package after purge: $(installed_version "$package")" ;; esac
done
[ ! -L "$port_link" ] || fail "purge left $port_link"
getent passwd tolvanex >/dev/null || fail "purge removed the account (Debian keeps system accounts)"

# Nothing of ours left: no path that was not there before, none of the
# system's missing, and our name only in the account's own lines.
system_files >/work/after.files
# Backups of the account files, the package manager's records.
kept='^/etc/(passwd|group|shadow|gshadow)-$|^/var/lib/dpkg/|^/var/lib/apt/'
added=$(comm -13 /work/before.files /work/after.files | grep -Ev "$kept" || true)
missing=$(comm -23 /work/before.files /work/after.files | grep -Ev "$kept" || true)
[ -z "$added$missing" ] || fail "after purge, new: ${added:-none}; gone: ${missing:-none}"
mentions=$(grep -rlI --exclude-dir=log --exclude-dir=cache --exclude-dir=dpkg tolvanex \
    /etc /var /root /srv /opt /home /usr/local 2>/dev/null |
    grep -Ev '^/etc/(passwd|group|shadow|gshadow)-?$' || true)
[ -z "$mentions" ] || fail "after purge, tolvanex still named in: $mentions"

echo "packages lifecycle: PASS (installed $version, account uid $uid, tolvanex@ttyS1 enabled and" \
    "served NUMLIST, upgraded to $upgrade_version, removed, purged: only the account kept)"
