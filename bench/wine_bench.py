"""The Windows program under Wine against the Linux build, in the same run:
the time from starting the program to its main dialog on the screen, and
the 1,000-ticket write of ticket_writing_bench. Prints the figures and the
Windows/Linux ratios. Runs in the Wine session and on the display of
bench/wine-bench, which builds what it needs first."""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import operator_session as session  # noqa: E402

TITLE = "Orvane Tickets"
STARTS = 5


def program_folder(linux_build, root):
    """A Linux program folder like the build's, without the tests' leftovers."""
    folder = os.path.join(root, "linux")
    os.makedirs(os.path.join(folder, "JDF"))
    shutil.copy2(os.path.join(linux_build, "OrvaneTickets"), folder)
    shutil.copy2(os.path.join(linux_build, "OrvaneTickets.bmp"), folder)
    shutil.copytree(os.path.join(linux_build, "Configuration"), os.path.join(folder, "Configuration"))
    return os.path.join(folder, "OrvaneTickets")


def time_to_main_dialog(command, cwd, env, windows):
    """Seconds from starting the program until its main dialog is shown; the
    dialog is then closed and the program waited for."""
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    window = session.wait_for("the main dialog", lambda: windows.find(TITLE), 120)
    elapsed = time.monotonic() - start
    windows.close(window)
    process.wait(timeout=60)
    return elapsed


def start_up(command, cwd, env, windows):
    """The median of STARTS starts, after one that warms the caches (and,
    under Wine, starts the wineserver)."""
    time_to_main_dialog(command, cwd, env, windows)
    return statistics.median(time_to_main_dialog(command, cwd, env, windows) for _ in range(STARTS))


def ticket_writing(command):
    """The ticket writer's and the plain baseline's best times, in ms."""
    output = subprocess.run(command, capture_output=True, text=True, check=True,
                            cwd=os.path.dirname(command[-1])).stdout
    writer = float(re.search(r"ticket writer\s+([\d.]+) ms", output).group(1))
    plain = float(re.search(r"plain writes\s+([\d.]+) ms", output).group(1))
    return writer, plain


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux-build", required=True)
    parser.add_argument("--windows-build", required=True)
    args = parser.parse_args()
    args.linux_build, args.windows_build = map(os.path.abspath, (args.linux_build, args.windows_build))
    root = tempfile.mkdtemp(prefix="orvane-wine-bench-")
    try:
        windows = session.Windows()
        home = os.path.join(root, "home")
        os.makedirs(home)
        linux = program_folder(args.linux_build, root)
        wine_folder = os.path.join(root, "windows")
        shutil.copytree(os.path.join(args.windows_build, "dist", "OrvaneTickets"), wine_folder)

        linux_start = start_up([linux], os.path.dirname(linux), dict(os.environ, HOME=home), windows)
        wine_start = start_up(["wine", os.path.join(wine_folder, "OrvaneTickets.exe")], wine_folder,
                              dict(os.environ), windows)
        linux_writer, linux_plain = ticket_writing([os.path.join(args.linux_build, "bench",
                                                                 "ticket_writing_bench")])
        wine_writer, wine_plain = ticket_writing(["wine", os.path.join(args.windows_build, "bench",
                                                                       "ticket_writing_bench.exe")])
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print("Start-up to the main dialog, median of %d starts (each with the splash's 3 s wait)" % STARTS)
    print("  Linux (GTK)            %8.0f ms" % (linux_start * 1000))
    print("  Windows under Wine     %8.0f ms   %5.2f x Linux" % (wine_start * 1000, wine_start / linux_start))
    print("1,000 tickets, best of the bench's runs")
    print("  Linux ticket writer    %8.1f ms   %5.2f x its plain writes" % (linux_writer, linux_writer / linux_plain))
    print("  Wine ticket writer     %8.1f ms   %5.2f x its plain writes   %5.2f x Linux"
          % (wine_writer, wine_writer / wine_plain, wine_writer / linux_writer))


if __name__ == "__main__":
    main()
