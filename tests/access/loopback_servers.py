#!/usr/bin/env python3
"""The loopback suite's servers for a build whose suite cannot start them
itself: the Windows build, whose suite runs under Wine while calvex-sim is a
Linux program. ctest runs this as the suite's fixture:

  loopback_servers.py start SIMULATOR DATA FOLDER
      starts SIMULATOR natively with the servers of DATA on 127.0.<net>.10,
      .20 and so on, <net> a /24 away from those that the Linux tests and
      the demo use, so that the suite's discovery of that /24 finds only
      them; once they listen, writes FOLDER/addresses, the file that the
      suite reads (the servers' addresses separated by commas, then an
      address of that /24 where nothing listens), and returns while the
      simulator serves on, its output in FOLDER/sim.log;
  loopback_servers.py stop FOLDER
      stops the simulator that start left running, if it still runs,
      prints its log and removes the addresses.
"""
import json
import os
import random
import signal
import subprocess
import sys
import time

# calvex-sim's exit status when an address is taken: worth another /24.
EXIT_ADDRESS_IN_USE = 3
ATTEMPTS = 5
READY = "calvex-sim: ready"


def say(text):
    print("loopback_servers: " + text, file=sys.stderr, flush=True)


def write_servers(data, servers_file, net):
    """Writes data's servers with addresses on 127.0.net.0/24 and returns them."""
    with open(data, encoding="utf-8") as file:
        servers = json.load(file)
    for number, server in enumerate(servers["servers"], 1):
        server["address"] = "127.0.%d.%d" % (net, 10 * number)
    with open(servers_file, "w", encoding="utf-8") as file:
        json.dump(servers, file, ensure_ascii=False)
    return [server["address"] for server in servers["servers"]]


def wait_until_ready(process, log):
    """The simulator's exit status if it ended before it was ready, else None."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        with open(log, encoding="utf-8", errors="replace") as file:
            if READY in file.read().splitlines():
                return None
        status = process.poll()
        if status is not None:
            return status
        time.sleep(0.05)
    process.terminate()
    process.wait()
    return "no ready line within 10 s"


def start(simulator, data, folder):
    os.makedirs(folder, exist_ok=True)
    stop_simulator(folder)
    log = os.path.join(folder, "sim.log")
    for _ in range(ATTEMPTS):
        net = random.randrange(160, 200)
        servers = write_servers(data, os.path.join(folder, "servers.json"), net)
        with open(log, "wb") as output:
            # A session of its own, its output in the log: ctest waits for
            # this script alone, not for the simulator that outlives it.
            process = subprocess.Popen([simulator, os.path.join(folder, "servers.json")],
                                       stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                       start_new_session=True)
        status = wait_until_ready(process, log)
        if status is None:
            with open(os.path.join(folder, "sim.pid"), "w") as file:
                file.write("%d\n" % process.pid)
            with open(os.path.join(folder, "addresses"), "w") as file:
                file.write(",".join(servers) + "\n127.0.%d.200\n" % net)
            say("calvex-sim (%d) serves %s" % (process.pid, ", ".join(servers)))
            return 0
        if status != EXIT_ADDRESS_IN_USE:
            break
    with open(log, encoding="utf-8", errors="replace") as file:
        sys.stderr.write(file.read())
    say("calvex-sim did not start (%s)" % status)
    return 1


def runs_simulator(pid):
    """Whether pid is a live calvex-sim, not a zombie or a process that took its number."""
    try:
        with open("/proc/%d/stat" % pid) as file:
            state = file.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/cmdline" % pid, "rb") as file:
            command = file.read().split(b"\0")[0]
    except (OSError, IndexError):
        return False
    return state != "Z" and os.path.basename(command) == b"calvex-sim"


def stop_simulator(folder):
    """Stops the simulator of an earlier start, if it still runs, and removes its addresses."""
    pid_file = os.path.join(folder, "sim.pid")
    if os.path.exists(pid_file):
        with open(pid_file) as file:
            pid = int(file.read())
        if runs_simulator(pid):
            os.kill(pid, signal.SIGTERM)
            deadline = time.monotonic() + 10
            while runs_simulator(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if runs_simulator(pid):
                os.kill(pid, signal.SIGKILL)
    for name in ("sim.pid", "addresses"):
        try:
            os.remove(os.path.join(folder, name))
        except FileNotFoundError:
            pass


def stop(folder):
    stop_simulator(folder)
    try:
        with open(os.path.join(folder, "sim.log"), encoding="utf-8", errors="replace") as file:
            sys.stdout.write(file.read())
    except FileNotFoundError:
        pass
    return 0


def main(args):
    if len(args) == 4 and args[0] == "start":
        return start(*args[1:])
    if len(args) == 2 and args[0] == "stop":
        return stop(args[1])
    say("usage: loopback_servers.py start SIMULATOR DATA FOLDER | stop FOLDER")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
