"""orvane-tickets create over 20 simulated servers with 50 virtual printers
each, one server after the other (--jobs 1), against the same tickets
written by a plain loop in the same run: prints the ratio and the time per
server. Then create over 40 servers that hold every answer back 300 ms, with
--jobs 8 against --jobs 1 in the same run: prints how many times faster the
workers are. Runs calvex-sim on 127.0.0.101 to 127.0.0.120 and 127.0.4.1 to
127.0.4.40.

    python3 bench/command_line_bench.py --program build/orvane-tickets --simulator build/sim/calvex-sim
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import operator_session as session  # noqa: E402

SERVERS = 20
NAMES = 50
ROUNDS = 3
PASSWORD = "7d3a95c0e1b84f26a9c05d17e4b2f83c"
# The slow servers: how many, their delay, the names each lists, and the
# --jobs compared with one at a time.
SLOW_SERVERS = 40
SLOW_DELAY_MS = 300
SLOW_NAMES = 5
JOBS = 8


def server(address, name, names, faults=None):
    login = {"user": "admin", "client": "JDF_client", "password": PASSWORD}
    return {"address": address, "name": name, "devices": [], "login": login, "faults": faults or {},
            "printers": [{"name": "Printer %02d" % n, "hidden": False, "attributes": {}} for n in range(names)],
            "presets": []}


FAST = ["127.0.0.%d" % (101 + s) for s in range(SERVERS)]
SLOW = ["127.0.4.%d" % (1 + s) for s in range(SLOW_SERVERS)]


def servers():
    return ([server(address, "Bench %d" % s, NAMES) for s, address in enumerate(FAST)]
            + [server(address, "Slow %d" % s, SLOW_NAMES, {"delayMs": SLOW_DELAY_MS})
               for s, address in enumerate(SLOW)])


def timed_create(program, tickets, jobs, addresses, names):
    """Seconds that create takes, checking that it wrote every ticket."""
    os.makedirs(tickets)
    start = time.monotonic()
    subprocess.run([program, "create", "--jobs", str(jobs), "--folder", tickets, *addresses], check=True,
                   stdout=subprocess.DEVNULL)
    took = time.monotonic() - start
    written = sum(len(os.listdir(os.path.join(tickets, s))) for s in os.listdir(tickets))
    assert written == len(addresses) * names, written
    return took


def plain_copy(source, target):
    """The baseline: every ticket's bytes written again, one file each."""
    for server in sorted(os.listdir(source)):
        os.makedirs(os.path.join(target, server))
        for name in sorted(os.listdir(os.path.join(source, server))):
            with open(os.path.join(source, server, name), "rb") as ticket:
                data = ticket.read()
            with open(os.path.join(target, server, name), "wb") as copy:
                copy.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="orvane-cli-bench-")
    simulator = session.Simulator(args.simulator, servers(), root)
    try:
        program, plain, in_turn, at_once = [], [], [], []
        for round_ in range(args.rounds):
            tickets = os.path.join(root, "tickets-%d" % round_)
            copies = os.path.join(root, "copies-%d" % round_)
            program.append(timed_create(args.program, tickets, 1, FAST, NAMES))
            start = time.monotonic()
            plain_copy(tickets, copies)
            plain.append(time.monotonic() - start)
            for jobs, times in ((1, in_turn), (JOBS, at_once)):
                tickets = os.path.join(root, "slow-%d-%d" % (jobs, round_))
                times.append(timed_create(args.program, tickets, jobs, SLOW, SLOW_NAMES))
    finally:
        simulator.stop()
        shutil.rmtree(root, ignore_errors=True)

    command, baseline = statistics.median(program), statistics.median(plain)
    print("orvane-tickets create --jobs 1, %d servers x %d names, median of %d runs"
          % (SERVERS, NAMES, args.rounds))
    print("  command line         %8.1f ms   %6.1f ms per server" % (command * 1000, command * 1000 / SERVERS))
    print("  plain loop           %8.1f ms (baseline: the same tickets' bytes, one file each)"
          % (baseline * 1000))
    print("  ratio                %8.1f x baseline" % (command / baseline))
    one, many = statistics.median(in_turn), statistics.median(at_once)
    print("orvane-tickets create, %d servers answering after %d ms x %d names, median of %d runs"
          % (SLOW_SERVERS, SLOW_DELAY_MS, SLOW_NAMES, args.rounds))
    print("  --jobs 1             %8.1f ms (baseline)" % (one * 1000))
    print("  --jobs %-2d            %8.1f ms" % (JOBS, many * 1000))
    print("  ratio                %8.1f x faster than the baseline" % (one / many))


if __name__ == "__main__":
    main()
