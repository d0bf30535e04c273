#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How long a reply takes: the bridge (test paths) on a pseudo-terminal with
zuzov-sim behind it, COUNT commands of each kind sent one at a time; prints
the time from a command's line end to its reply's last byte (median, 99th
percentile, maximum). With --strace the bridge runs under strace, which
times its system calls: the time it spends in reads on the daemon's socket
is the daemon's share, the rest the bridge's (strace itself slows the
bridge, so that share is an upper bound).

usage: reply_time.py BRIDGE SIMULATOR [--count N] [--strace]"""
import argparse, os, pty, re, select, signal, statistics, subprocess, sys, tempfile, termios, time, tty

COMMANDS = ["NUMLIST", "PLST 1", "NUMTRACK 1", "TRACKINFO 1 1", "STATUS", "GETREV"]


def read_reply(fd, deadline):
    reply = b""
    while not reply.endswith(b"\r\n"):
        ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            raise SystemExit("no reply in time")
        reply += os.read(fd, 4096)
    return reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bridge")
    parser.add_argument("simulator")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--strace", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "zerizar.ini"), "w") as settings:
            settings.write("serial_protocol_version=0\n")
        sim = subprocess.Popen([args.simulator, "--socket", "dozizuze"], cwd=work,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        sim.stdout.readline()
        master, slave = pty.openpty()
        tty.setraw(slave)
        attributes = termios.tcgetattr(slave)
        attributes[0] |= termios.ICRNL
        attributes[3] |= termios.ICANON
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        trace = os.path.join(work, "trace")
        command = [args.bridge]
        if args.strace:
            command = ["strace", "-T", "-e", "trace=read,write,sendto,recvfrom", "-o", trace] + command
        bridge = subprocess.Popen(command, cwd=work, stdin=slave, stdout=slave, start_new_session=True)
        os.close(slave)
        try:
            read_reply(master, time.monotonic() + 10)  # the banner
            times = {word: [] for word in COMMANDS}
            for _ in range(args.count):
                for word in COMMANDS:
                    start = time.monotonic()
                    os.write(master, word.encode() + b"\r")
                    read_reply(master, start + 5)
                    times[word].append(time.monotonic() - start)
        finally:
            # The bridge (and strace) in their own session: end that session.
            os.close(master)
            os.killpg(bridge.pid, signal.SIGTERM)
            bridge.wait(10)
            sim.send_signal(signal.SIGTERM)
            sim.wait(10)
        for word, spent in times.items():
            spent.sort()
            print(f"{word:14} median {statistics.median(spent) * 1e3:6.3f} ms, "
                  f"99% {spent[int(len(spent) * 0.99) - 1] * 1e3:6.3f} ms, max {spent[-1] * 1e3:6.3f} ms")
        if args.strace:
            socket_wait = serial_wait = 0.0
            with open(trace) as lines:
                for line in lines:
                    found = re.match(r"(\w+)\((\d+),.*<([\d.]+)>$", line.strip())
                    if not found:
                        continue
                    call, fd, spent = found.group(1), int(found.group(2)), float(found.group(3))
                    if call in ("read", "recvfrom") and fd == 0:
                        serial_wait += spent
                    elif call in ("read", "recvfrom"):
                        socket_wait += spent
            total = sum(sum(spent) for spent in times.values())
            replies = args.count * len(COMMANDS)
            print(f"per reply: {total / replies * 1e3:.3f} ms in all, waiting on the daemon's socket "
                  f"{socket_wait / replies * 1e3:.3f} ms, the rest (bridge, pseudo-terminal, strace) "
                  f"{(total - socket_wait) / replies * 1e3:.3f} ms")


if __name__ == "__main__":
    main()
