# SPDX-License-Identifier: MIT
# The deployment as a device gets it: the program component staged into an
# image (everything the unit and the inittab line name must be in it), the unit
# checked there by systemd itself (verify against a stub daemon unit: no
# output at all; the offline security rating: at most 2.5), the account file
# read by systemd-sysusers, and the line flags applied by BusyBox's stty (the
# inittab line runs on BusyBox). No running systemd is needed.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages systemd busybox scdoc util-linux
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
    [ "$file" = share/doc/tolvanex/inittab ] ||
        expected+=$'\n'/opt/tolvanex/libexec/tolvanex/wait-for-daemon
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

# The unit's wait for the daemon, on a socket of its own (in a folder anyone
# may write, as /tmp): it ends once a daemon answers there and, when none
# comes, within seconds and without failing, so that the bridge reports the
# missing daemon itself. After a start that could not reach the daemon (the
# unit keeps a file "failed") it waits up to a minute, and nothing but a
# daemon that answers ends that wait: not another user's file dated 2100, not
# a socket nobody listens on, not a listener of an untrusted user.
public="$work/public"
chmod 755 "$work"  # nobody reaches the public folder
mkdir -m 1777 "$public"
socket="$public/socket"
runtime="$work/runtime"
mkdir "$runtime"
wait_for_daemon=$(sed -n "s|^ExecStartPre=-/bin/sh -c '\(.*wait-for-daemon.*\)'\$|\1|p" "$image$unit" |
    sed -e 's/[$][$]/$/g' -e "s|/usr/libexec/|$image/usr/libexec/|g")
[ -n "$wait_for_daemon" ] || { echo "no wait for the daemon in the unit"; exit 1; }
# The wait, at most $1 seconds of it: sets `status` (124: still waiting) and `took`.
run_wait() {
    SECONDS=0
    status=0
    RUNTIME_DIRECTORY="$runtime" timeout "$1" sh -c "$wait_for_daemon $socket" 2>/dev/null || status=$?
    took=$SECONDS
}
simulator() { "$build/simulator/zuzov-sim" --socket "$socket" >/dev/null 2>&1 & }
until_listening() { for _ in $(seq 100); do [ -S "$socket" ] && return; sleep 0.05; done; }
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

run_wait 20
[ "$status" = 1 ] && [ "$took" -ge 3 ] && [ "$took" -le 12 ] ||
    { echo "the wait for an absent daemon: status $status after ${took}s"; exit 1; }
absent=$took
simulator
until_listening
run_wait 10
kill $!
wait $! || true
[ "$status" = 0 ] && [ "$took" -le 2 ] ||
    { echo "the wait for a present daemon: status $status after ${took}s"; exit 1; }
say "the wait for the daemon: ${absent}s when absent, ${took}s when present"

: >"$runtime/failed"
hostile() {
    case $1 in
    file) as_nobody touch -d 2100-01-01 "$socket" ;;
    stale) simulator; until_listening; kill -9 $!; wait $! 2>/dev/null || true ;;
    untrusted) # a copy nobody may run wherever the clone lies
        install -m 755 "$build/simulator/zuzov-sim" "$work/zuzov-sim"
        as_nobody "$work/zuzov-sim" --socket "$socket" >/dev/null 2>&1 &
        until_listening ;;
    esac
}
for what in file stale untrusted; do
    hostile $what
    [ -e "$socket" ] || { echo "could not place the $what at the socket path"; exit 1; }
    run_wait 4
    [ "$status" = 124 ] || { echo "after a failed start the wait ended (status $status) for the $what at the path"; exit 1; }
    if [ $what = untrusted ]; then kill $!; wait $! || true; fi
    rm -f "$socket"
done
say "after a failed start the wait outlasts another user's file dated 2100, a stale socket, an untrusted listener"
(sleep 1; exec "$build/simulator/zuzov-sim" --socket "$socket" >/dev/null 2>&1) &
late=$!
run_wait 30
kill $late 2>/dev/null || true
wait $late || true
[ "$status" = 0 ] && [ "$took" -le 10 ] ||
    { echo "after a failed start a daemon that came back: status $status after ${took}s"; exit 1; }
say "after a failed start a daemon that answers ends the wait (${took}s)"

# What the unit keeps when the bridge ends: the attempt's time as "failed"
# after status 1 (unreachable) only; status 2 (stopped answering) and a stop
# leave no back-off behind.
stop_post=$(sed -n "s|^ExecStopPost=-/bin/sh -c '\(.*EXIT_STATUS.*\)'\$|\1|p" "$image$unit" | sed -e 's/[$][$]/$/g')
[ -n "$stop_post" ] || { echo "no ExecStopPost for the exit status in the unit"; exit 1; }
for case in 1:failed 2:none TERM:none 0:none; do
    rm -f "$runtime/failed"
    : >"$runtime/attempt"
    RUNTIME_DIRECTORY="$runtime" EXIT_STATUS=${case%%:*} sh -c "$stop_post"
    kept=none
    [ -e "$runtime/failed" ] && kept=failed
    [ ! -e "$runtime/attempt" ] && [ "$kept" = "${case#*:}" ] ||
        { echo "exit status ${case%%:*}: kept $kept, expected ${case#*:}"; ls "$runtime"; exit 1; }
done
say "the unit backs off after exit status 1 only (not 2, TERM or 0)"
