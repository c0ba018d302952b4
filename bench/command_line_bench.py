"""orvane-tickets create over 20 simulated servers with 50 virtual printers
each, against the same tickets written by a plain loop in the same run:
prints the ratio and the time per server. Runs calvex-sim on 127.0.0.101
to 127.0.0.120.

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


def servers():
    login = {"user": "admin", "client": "JDF_client", "password": PASSWORD}
    return [{"address": "127.0.0.%d" % (101 + s), "name": "Bench %d" % s, "devices": [], "login": login,
             "printers": [{"name": "Printer %02d" % n, "hidden": False, "attributes": {}}
                          for n in range(NAMES)],
             "presets": []} for s in range(SERVERS)]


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
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="orvane-cli-bench-")
    simulator = session.Simulator(args.simulator, servers(), root)
    addresses = ["127.0.0.%d" % (101 + s) for s in range(SERVERS)]
    try:
        program, plain = [], []
        for round_ in range(ROUNDS):
            tickets = os.path.join(root, "tickets-%d" % round_)
            copies = os.path.join(root, "copies-%d" % round_)
            os.makedirs(tickets)
            start = time.monotonic()
            subprocess.run([args.program, "create", "--folder", tickets, *addresses], check=True,
                           stdout=subprocess.DEVNULL)
            program.append(time.monotonic() - start)
            start = time.monotonic()
            plain_copy(tickets, copies)
            plain.append(time.monotonic() - start)
            written = sum(len(os.listdir(os.path.join(tickets, s))) for s in os.listdir(tickets))
            assert written == SERVERS * NAMES, written
    finally:
        simulator.stop()
        shutil.rmtree(root, ignore_errors=True)

    command, baseline = statistics.median(program), statistics.median(plain)
    print("orvane-tickets create, %d servers x %d names, median of %d runs" % (SERVERS, NAMES, ROUNDS))
    print("  command line         %8.1f ms   %6.1f ms per server" % (command * 1000, command * 1000 / SERVERS))
    print("  plain loop           %8.1f ms (baseline: the same tickets' bytes, one file each)"
          % (baseline * 1000))
    print("  ratio                %8.1f x baseline" % (command / baseline))


if __name__ == "__main__":
    main()
