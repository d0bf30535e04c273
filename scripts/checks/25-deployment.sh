# SPDX-License-Identifier: MIT
# The deployment as a device gets it: the program component staged into an
# image (everything the unit and the inittab line name must be in it), the unit
# checked there by systemd itself (verify against a stub daemon unit: no
# output at all; the offline security rating: at most 2.5), the account file
# read by systemd-sysusers, and the line flags applied by BusyBox's stty (the
# inittab line runs on BusyBox). No running systemd is needed.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages systemd busybox scdoc
build="$ROOT/build/host"
(cd "$ROOT" && cmake --preset host >/dev/null && cmake --build --preset host >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image="$work/image"
DESTDIR="$image" cmake --install "$build" --component program --strip --prefix /usr >/dev/null

unit=/usr/lib/systemd/system/tolvanex@.service
inittab=/usr/share/doc/tolvanex/inittab
# Beside those, every path under /usr that the unit and the inittab line name.
mapfile -t staged < <({
    printf '%s\n' "$unit" "$inittab" /usr/lib/sysusers.d/tolvanex.conf
    grep -ho '/usr/[A-Za-z0-9_./@-]*[A-Za-z0-9]' "$image$unit" "$image$inittab"
} | sort -u)
for path in "${staged[@]}"; do
    [ -e "$image$path" ] || { echo "not staged: $path"; exit 1; }
done
say "staged: ${staged[*]}"

# Staged under another prefix, the unit and the inittab line name that prefix's
# program and flags file, and nothing under /usr.
other="$work/other"
DESTDIR="$other" cmake --install "$build" --component program --prefix /opt/tolvanex >/dev/null
for file in lib/systemd/system/tolvanex@.service share/doc/tolvanex/inittab; do
    named=$(grep -v '^#' "$other/opt/tolvanex/$file" | grep -o '/[a-z]*/[A-Za-z0-9_./-]*tolvanex[A-Za-z0-9_./-]*') || true
    expected=$(printf '%s\n' /opt/tolvanex/share/tolvanex/serial-line.stty /opt/tolvanex/bin/tolvanex)
    [ "$(sort -u <<<"$named")" = "$(sort -u <<<"$expected")" ] ||
        { echo "$file under /opt/tolvanex names: $named"; exit 1; }
    for path in $named; do [ -e "$other$path" ] || { echo "not staged: $path"; exit 1; }; done
done
say "staged under /opt/tolvanex: the unit and the inittab line name its paths"

# systemd-analyze verify resolves units and programs under the image: give it
# systemd's own units, a stub daemon unit and the shell the unit runs.
cp -rn /usr/lib/systemd/system/. "$image/usr/lib/systemd/system/"
mkdir -p "$image/etc/systemd/system" "$image/bin"
printf '[Unit]\nDescription=stub player daemon\n\n[Service]\nExecStart=/bin/sh -c "exec sleep infinity"\n' \
    >"$image/etc/systemd/system/zuzov.service"
cp /bin/sh "$image/bin/sh"
# It looks the unit's Documentation= page up with this machine's man: show it
# the page as the `manual` component stages it (the device image holds none).
manual="$work/manual"
DESTDIR="$manual" cmake --install "$build" --component manual --prefix /usr >/dev/null
findings=$(MANPATH="$manual/usr/share/man" systemd-analyze verify --root="$image" tolvanex@ttyS0.service 2>&1) ||
    findings+=$'\n(exit status not 0)'
if [ -n "$findings" ]; then
    echo "systemd-analyze verify: $findings"
    exit 1
fi
say "systemd-analyze verify: clean"

# The offline review names the unit after its file: an instance of the template.
cp "$image$unit" "$work/tolvanex@ttyS0.service"
rating=$(systemd-analyze security --offline=true --threshold=25 "$work/tolvanex@ttyS0.service" 2>&1) ||
    { echo "$rating"; echo "exposure above 2.5"; exit 1; }
say "$(grep 'Overall exposure' <<<"$rating")"

mkdir -p "$work/accounts/etc"
accounts=$(systemd-sysusers --root="$work/accounts" --dry-run "$image/usr/lib/sysusers.d/tolvanex.conf" 2>&1) ||
    { echo "$accounts"; exit 1; }
grep -q "Creating user 'tolvanex'" <<<"$accounts" || { echo "no account tolvanex: $accounts"; exit 1; }
say "systemd-sysusers: user tolvanex"

# BusyBox's stty must take every word of the flags file, on a terminal of its own.
flags=$(sed 's/#.*//' "$image/usr/share/tolvanex/serial-line.stty" | tr -s ' \n' ' ')
script -qec "busybox stty $flags" /dev/null </dev/null >"$work/busybox.log" 2>&1 ||
    { cat "$work/busybox.log"; echo "busybox stty refused the line flags"; exit 1; }
say "busybox stty: takes the line flags"

# The unit's wait for the daemon, on a socket of its own: it ends at once when
# the socket is there and, when it never comes, within seconds and without
# failing, so that the bridge reports the missing daemon itself.
socket="$work/socket"
wait_for_daemon=$(sed -n "s|^ExecStartPre=-/bin/sh -c '\(.*-S /tmp/dozizuze.*\)'\$|\1|p" "$image$unit" |
    sed -e 's/[$][$]/$/g' -e "s|/tmp/dozizuze|$socket|g")
[ -n "$wait_for_daemon" ] || { echo "no wait for the daemon's socket in the unit"; exit 1; }
SECONDS=0
timeout 20 sh -c "$wait_for_daemon" || { echo "the wait for an absent daemon failed or did not end"; exit 1; }
waited=$SECONDS
"$build/simulator/zuzov-sim" --socket "$socket" >/dev/null &
simulator=$!
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
SECONDS=0
timeout 10 sh -c "$wait_for_daemon"
present=$SECONDS
kill "$simulator"
wait "$simulator" || true
[ "$waited" -ge 3 ] && [ "$waited" -le 12 ] && [ "$present" -le 2 ] ||
    { echo "waited ${waited}s for an absent daemon, ${present}s for a present one"; exit 1; }
say "the wait for the daemon's socket: ${waited}s when absent, ${present}s when present"
