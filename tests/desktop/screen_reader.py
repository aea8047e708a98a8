#!/usr/bin/python3
"""The shipped program read as a screen reader reads it, over AT-SPI.

Runs inside a private session bus (dbus-run-session): starts an X server (Xvfb), the
accessibility bus of at-spi2-core, the demo server on the program's fixed ports with a long
catalogue, and the program itself; then reads, through pyatspi, the window names, the catalogue
as a table (rows, columns, column titles, a cell deep in the list), the banner's name and
description, the status panels, and that Return on a selected row opens the detail window. A
second run against a server that publishes a newer version reads the update panel.

    dbus-run-session -- /usr/bin/python3 tests/desktop/screen_reader.py --program build/velnox \\
        --server build/server/velnox-server

Every process it starts is ended before it returns, whatever happened.
"""

import argparse
import ctypes
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

CATALOGUE_ITEMS = 1000
DEEP_ROW = 987
COLUMN_TITLES = ["编号", "名称", "发布时间"]
CONNECTED_CAPTION = "Velnox  V1.0.3"
STATUS_TEXTS = ["调试中", "资源来源于网络，侵权请联系作者，24小时内删除"]
BANNER_NAME = "广告"
BANNER_DESCRIPTION = "横幅广告图片，点击打开广告链接"
KEYSYM_RETURN = 0xFF0D
FIXED_PORTS = [19760, 19761, 38817]

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(condition, timeout, step=0.1):
    end = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except Exception:  # the tree changes while it is read
            value = None
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(step)


def die_with_parent():
    """In the child: killed when this script ends, however it ends."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Processes:
    """Everything started here, ended in reverse order (and killed should this script be)."""

    def __init__(self, logs):
        self.logs = logs
        self.started = []

    def start(self, name, command, env=None, **kwargs):
        log = open(os.path.join(self.logs, name + ".log"), "wb")
        process = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True,
                                   preexec_fn=die_with_parent, **kwargs)
        self.started.append((name, process))
        return process

    def stop(self, process, grace=3.0):
        if process.poll() is not None:
            return process.returncode
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            return process.wait(grace)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            return process.wait()

    def stop_all(self):
        for _, process in reversed(self.started):
            self.stop(process)

    def log(self, name):
        with open(os.path.join(self.logs, name + ".log"), "rb") as f:
            return f.read().decode("utf-8", "replace")


def start_x_server(processes):
    read_end, write_end = os.pipe()
    # -noreset: an X server resets when its last client leaves, and refuses connections while it
    # does; the accessibility bus's launcher is such a client, just before the program starts.
    processes.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    end = time.monotonic() + 15
    while not number.endswith(b"\n") and time.monotonic() < end:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        raise RuntimeError("Xvfb did not start")
    display = ":" + number.decode().strip()
    return display


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def find(root, predicate, into_tables=False):
    """Breadth first; a table's cells are not walked unless asked (a long list has thousands)."""
    queue = [root]
    while queue:
        node = queue.pop(0)
        if node is None:
            continue
        if node is not root and predicate(node):
            return node
        if into_tables or node.getRoleName() != "table":
            queue.extend(children(node))
    return None


def the_program(desktop, name):
    for app in children(desktop):
        if app is not None and app.name == name:
            return app
    return None


def windows(app):
    return [w for w in children(app) if w is not None]


def window_named(app, name):
    for w in windows(app):
        if w.name == name:
            return w
    return None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def program_environment(display):
    env = dict(os.environ)
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"):
        env.pop(name, None)
    env["DISPLAY"] = display
    env["QT_QPA_PLATFORM"] = "xcb"
    return env


def run_program(processes, pyatspi, args, display, name, server_options):
    """Starts the demo server and the program; returns (server, program, app)."""
    taken = [port for port in FIXED_PORTS if port_open(port)]
    if taken:
        raise RuntimeError(f"another program listens on {taken}: the program would talk to it")
    server = processes.start(name + "-server", [args.server] + server_options)
    # It says so once it listens on every port; it ends at once when one is taken.
    if not wait_for(lambda: "velnox-server: protocol on" in processes.log(name + "-server")
                    or server.poll() is not None, 15) or server.poll() is not None:
        raise RuntimeError("the demo server did not start:\n" + processes.log(name + "-server"))
    program = processes.start(name, [args.program], env=program_environment(display))
    desktop = pyatspi.Registry.getDesktop(0)
    app = wait_for(lambda: the_program(desktop, os.path.basename(args.program)), 20)
    if app is None:
        raise RuntimeError("the program never appeared on the accessibility bus:\n" + processes.log(name))
    return server, program, app


def end_run(processes, name, server, program):
    """Ends the program as a session does and checks it went cleanly."""
    program.send_signal(signal.SIGTERM)
    try:
        code = program.wait(10)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"{name}: the program ends with code 0 when asked to (got {code})")
    processes.stop(server)


def read_main_run(processes, pyatspi, args, display):
    server, program, app = run_program(processes, pyatspi, args, display, "catalogue",
                                       ["--catalogue-items", str(CATALOGUE_ITEMS)])
    main = wait_for(lambda: window_named(app, CONNECTED_CAPTION), 20)
    check(main is not None, "the main window is named by its caption " + repr(CONNECTED_CAPTION)
          + f" (windows: {[w.name for w in windows(app)]})")
    if main is None:
        return end_run(processes, "catalogue", server, program)

    # The catalogue as a table.
    table_node = find(main, lambda n: n.getRoleName() == "table")
    check(table_node is not None and table_node.name == "目录", "the catalogue is a table named 目录")
    if table_node is None:
        return end_run(processes, "catalogue", server, program)
    try:
        table = table_node.queryTable()
    except NotImplementedError:
        table = None
    if check(table is not None, "the catalogue offers the table interface"):
        rows = wait_for(lambda: table.nRows if table.nRows == CATALOGUE_ITEMS else None, 20)
        check(rows == CATALOGUE_ITEMS, f"the table has {CATALOGUE_ITEMS} rows (has {table.nRows})")
        check(table.nColumns == 3, f"the table has 3 columns (has {table.nColumns})")
        titles = [table.getColumnDescription(c) for c in range(table.nColumns)]
        check(titles == COLUMN_TITLES, f"column descriptions are the titles {COLUMN_TITLES} (read {titles})")
        headers = [table.getColumnHeader(c) for c in range(table.nColumns)]
        header_names = [h.name if h is not None else None for h in headers]
        check(header_names == COLUMN_TITLES, f"column headers are named {COLUMN_TITLES} (read {header_names})")

        # A cell deep in the list: the numbered copy of an item near the top.
        names = [table.getAccessibleAt(r, 1).name for r in range(0, 200)]
        own = next((i for i, n in enumerate(names) if n.endswith(" 之2")), None)
        check(own is not None, "the long catalogue holds numbered copies")
        if own:
            deep = table.getAccessibleAt(DEEP_ROW, 1)
            expected = f"{names[DEEP_ROW % own]} 之{DEEP_ROW // own + 1}"
            check(deep is not None and deep.name == expected,
                  f"cell ({DEEP_ROW}, 1) reads {expected!r} (read {deep.name if deep else None!r})")
            number = table.getAccessibleAt(DEEP_ROW, 0)
            check(number is not None and number.name == str(DEEP_ROW + 1),
                  f"cell ({DEEP_ROW}, 0) reads its number {DEEP_ROW + 1} (read {number.name if number else None!r})")
            age = table.getAccessibleAt(DEEP_ROW, 2)
            check(age is not None and age.name != "", f"cell ({DEEP_ROW}, 2) reads an age ({age.name if age else None!r})")
            check(table.getRowAtIndex(table.getIndexAt(DEEP_ROW, 1)) == DEEP_ROW,
                  "a cell's index leads back to its row")

    # The banner.
    banner = wait_for(lambda: find(main, lambda n: n.name == BANNER_NAME and n.getRoleName() == "image"), 10)
    if check(banner is not None, f"the banner is an image named {BANNER_NAME}"):
        check(banner.description == BANNER_DESCRIPTION, f"the banner's description is {BANNER_DESCRIPTION!r}"
              f" (read {banner.description!r})")
        showing = wait_for(lambda: banner.getState().contains(pyatspi.STATE_SHOWING), 10)
        check(bool(showing), "the banner is showing once the ads arrived")

    # The status panels.
    status = find(main, lambda n: n.name == "状态栏")
    if check(status is not None, "the status bar is named 状态栏"):
        panels = [c.name or text_of(c) for c in children(status)]
        check(panels[:2] == STATUS_TEXTS and len(panels) == 3 and panels[2],
              f"the status panels read {STATUS_TEXTS} and the contact line (read {panels})")

    # Return on a selected row opens its detail window, named by the row's title.
    if table is not None:
        row = 5
        title = table.getAccessibleAt(row, 1).name
        table.addRowSelection(row)
        check(wait_for(lambda: table.isRowSelected(row), 5), f"row {row} is selected through the table")
        table_node.queryComponent().grabFocus()
        wait_for(lambda: table_node.getState().contains(pyatspi.STATE_FOCUSED), 5)
        pyatspi.Registry.generateKeyboardEvent(KEYSYM_RETURN, None, pyatspi.KEY_SYM)
        detail = wait_for(lambda: window_named(app, title), 15)
        check(detail is not None, f"Return opens the detail window named {title!r}"
              f" (windows: {[w.name for w in windows(app)]})")
        if detail is not None:
            cover = find(detail, lambda n: n.name == "封面")
            check(cover is not None and cover.description == "资源封面图片", "the detail window shows its cover by name")

    end_run(processes, "catalogue", server, program)


def read_update_run(processes, pyatspi, args, display):
    server, program, app = run_program(processes, pyatspi, args, display, "update", ["--newer-version"])
    main = wait_for(lambda: window_named(app, CONNECTED_CAPTION), 20)
    if check(main is not None, "the main window of the update run"):
        panel = wait_for(lambda: find(main, lambda n: n.name == "版本更新"
                                      and n.getState().contains(pyatspi.STATE_SHOWING)), 10)
        check(panel is not None, "the update panel 版本更新 is showing")
        if panel is not None:
            notes = find(panel, lambda n: n.name == "更新公告")
            notes_text = text_of(notes) if notes is not None else None
            check(bool(notes_text), f"the release notes 更新公告 read as text ({(notes_text or '')[:40]!r})")
            button = find(panel, lambda n: n.getRoleName() == "push button")
            check(button is not None and button.name == "点击前往更新", "the update button reads 点击前往更新")
    end_run(processes, "update", server, program)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--server", required=True)
    args = parser.parse_args()
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run me inside dbus-run-session: the accessibility bus must be a private one")

    # A time-out's SIGTERM ends the run through the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    logs = tempfile.mkdtemp(prefix="velnox-screen-reader-")
    processes = Processes(logs)
    try:
        display = start_x_server(processes)
        os.environ["DISPLAY"] = display
        launcher = processes.start("a11y-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        # The launcher owns org.a11y.Bus on the session bus once the accessibility bus runs.
        from gi.repository import Gio, GLib  # noqa: E402 (after the bus exists)
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def bus_ready():
            reply = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                                      Gio.DBusCallFlags.NONE, 2000, None)
            return reply.unpack()[0]

        if not wait_for(bus_ready, 15) or launcher.poll() is not None:
            raise RuntimeError("the accessibility bus did not start:\n" + processes.log("a11y-bus"))
        # What a screen reader does when it starts: it says so, and programs begin to talk.
        session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled", GLib.Variant("b", True))),
                          None, Gio.DBusCallFlags.NONE, 5000, None)
        import pyatspi  # noqa: E402

        read_main_run(processes, pyatspi, args, display)
        read_update_run(processes, pyatspi, args, display)
    except Exception as error:  # report, then clean up
        failures.append(f"{type(error).__name__}: {error}")
        print("FAIL  " + failures[-1], flush=True)
    finally:
        processes.stop_all()
    if failures:
        for name, _ in processes.started:
            if name in ("catalogue", "update"):
                print(f"--- {name} program output ---\n" + processes.log(name)[-3000:])
        print(f"{len(failures)} check(s) failed; logs in {logs}")
        return 1
    print("all screen reader checks passed")
    shutil.rmtree(logs, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
