#!/bin/sh
# SPDX-License-Identifier: MIT
# with_daemon.sh SIMULATOR SOCKET PROGRAM [ARGS...]: runs PROGRAM while the
# simulated daemon listens on SOCKET, and ends the daemon afterwards.
sim=$1 socket=$2
shift 2
said="$socket.said"
rm -f "$said"
"$sim" --socket "$socket" >"$said" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -f "$said"' EXIT
# It says its one line once it listens.
tries=0
until [ -s "$said" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 250 ] || ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "with_daemon.sh: the simulated daemon did not start on $socket" >&2
        exit 1
    fi
    sleep 0.02
done
"$@"
