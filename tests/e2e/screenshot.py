"""Starts the program from its folder on the current display, saves a
screenshot of the main dialog and, when asked, of the message that
"Create Template" shows for a server, and closes the program politely."""

import argparse
import os
import subprocess

import operator_session as session


def capture(windows, window, picture):
    """Takes a picture of the window; true once it shows more than a blank fill."""
    geometry = window.get_geometry()
    position = window.translate_coords(windows.root, 0, 0)
    crop = "%dx%d+%d+%d" % (geometry.width, geometry.height, -position.x, -position.y)
    subprocess.run(["import", "-window", "root", "-crop", crop, picture], check=True)
    colours = subprocess.run(["identify", "-format", "%k", picture], check=True,
                             capture_output=True, text=True).stdout
    return int(colours) > 16


def create_template(windows, address, picture):
    """Types the address, presses "Create Template" and photographs the answer."""
    import pyatspi
    dialog = session.main_window("OrvaneTickets", "Orvane Tickets")
    field = session.find_role(dialog, pyatspi.ROLE_TEXT)[0]
    keyboard = session.Input(windows)
    keyboard.click(field)
    session.wait_for("focus in the server field",
                     lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
    keyboard.type(address)
    keyboard.click(session.find_role(dialog, pyatspi.ROLE_PUSH_BUTTON, "Create Template")[0])
    alert = session.find_alert("OrvaneTickets")
    box = session.wait_for("the message box", lambda: windows.find("Information"))
    session.wait_for("a painted message box", lambda: capture(windows, box, picture))
    print("Message: " + " ".join(session.alert_texts(alert)))
    session.press(alert, "OK")
    print("Screenshot of the result: " + os.path.abspath(picture))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--picture", required=True)
    parser.add_argument("--create")
    parser.add_argument("--result-picture")
    args = parser.parse_args()

    folder = os.path.dirname(os.path.abspath(args.program))
    process = subprocess.Popen([os.path.abspath(args.program)], cwd=folder)
    windows = session.Windows()
    try:
        window = session.wait_for("the main dialog", lambda: windows.find("Orvane Tickets"))
        session.wait_for("a painted dialog", lambda: capture(windows, window, args.picture))
        print("Screenshot of the main dialog: " + os.path.abspath(args.picture))
        if args.create:
            create_template(windows, args.create, args.result_picture)
        windows.close(window)
        process.wait(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()


if __name__ == "__main__":
    main()
