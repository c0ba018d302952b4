"""Starts the program from its folder on the current display, saves a
screenshot of the main dialog and closes the program politely."""

import argparse
import os
import subprocess

import operator_session as session


def capture(crop, picture):
    """Takes the picture; true once the dialog shows more than a blank fill."""
    subprocess.run(["import", "-window", "root", "-crop", crop, picture], check=True)
    colours = subprocess.run(["identify", "-format", "%k", picture], check=True,
                             capture_output=True, text=True).stdout
    return int(colours) > 16


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--picture", required=True)
    args = parser.parse_args()

    folder = os.path.dirname(os.path.abspath(args.program))
    process = subprocess.Popen([os.path.abspath(args.program)], cwd=folder)
    windows = session.Windows()
    try:
        window = session.wait_for("the main dialog", lambda: windows.find("Orvane Tickets"))
        geometry = window.get_geometry()
        position = window.translate_coords(windows.root, 0, 0)
        crop = "%dx%d+%d+%d" % (geometry.width, geometry.height, -position.x, -position.y)
        session.wait_for("a painted dialog", lambda: capture(crop, args.picture))
        windows.close(window)
        process.wait(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
    print("Screenshot of the main dialog: " + os.path.abspath(args.picture))


if __name__ == "__main__":
    main()
