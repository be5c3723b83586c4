#!/usr/bin/python3
"""The launcher's picture buttons as assistive technology finds them: the gtk client started on a
session bus of this test's own (tests/e2e/run.sh starts it with dbus-run-session), read through
AT-SPI as a screen reader reads it.

    accessibility_test.py CLIENT RESULTS.json CLIENT_LOG

Each button is found by its role and the name a person hears, in the place the launcher's
description gives it on the screen, beside the login page's document as the engine offers it; the
minimise button's action iconifies the launcher and the close button's ends the program, as clicks
do. RESULTS.json gets GoogleTest's JSON form, which run.sh counts with the rest; CLIENT_LOG the
client's output.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DESCRIPTION = os.path.join(SOURCE, "resources", "launcher.json.in")

# What a person hears for each button: what its picture reads, or what it does.
NAMES = ["关闭", "最小化", "官方网站", "充值中心", "游戏论坛", "客服中心"]


def accessibility_bus():
    """The accessibility bus's address, from the launcher the session bus starts on demand."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 20000, None)
    return reply.unpack()[0]


def wait_for(what, check, seconds):
    end = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("after %d s still no %s" % (seconds, what))
        time.sleep(0.2)


def description_buttons():
    """(accessible name, (left, top, width, height)) of each picture button of the description."""
    with open(DESCRIPTION, encoding="utf-8") as f:
        controls = json.load(f)["controls"]
    return {c.get("accessible name"): (c["left"], c["top"], c["width"], c["height"])
            for c in controls if c["kind"] == "picture button"}


def x_window(title, pid):
    """The X window id and the screen position of the top-level window of that title that the
    process made (another run's launcher may share the display)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for wid in re.findall(r"^\s*(0x[0-9a-f]+) \"%s\"" % re.escape(title), tree, re.M):
        owner = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], capture_output=True, text=True).stdout
        if not re.search(r"= %d$" % pid, owner.strip()):
            continue
        out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        if "IsViewable" not in out:
            continue  # the toolkit's hidden leader window carries the title too
        x = re.search(r"Absolute upper-left X:\s+(-?\d+)", out)
        y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", out)
        if x and y:
            return wid, (int(x.group(1)), int(y.group(1)))
    return None


def iconic(wid):
    out = subprocess.run(["xprop", "-id", wid, "WM_STATE"], capture_output=True, text=True).stdout
    return "Iconic" in out


class Run:
    def __init__(self, Atspi, pid):
        self.Atspi = Atspi
        self.pid = pid

    def application(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except GLib.Error:
                pass  # an application that went away meanwhile
        return None

    def push_buttons(self):
        """The launcher's push buttons by name; the pages' own documents are the engine's and are
        not walked into."""
        Role = self.Atspi.Role
        app = self.application()
        found = {}
        if app is None:
            return found
        stack = [app]
        while stack:
            node = stack.pop()
            role = node.get_role()
            if role == Role.PUSH_BUTTON:
                found.setdefault(node.get_name(), []).append(node)
                continue
            if role in (Role.DOCUMENT_WEB, Role.DOCUMENT_FRAME, Role.EMBEDDED):
                continue
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append(child)
        return found

    def has_web_document(self):
        """Whether the engine's own accessible document is reached under the launcher."""
        app = self.application()
        stack = [app] if app is not None else []
        while stack:
            node = stack.pop()
            if node.get_role() == self.Atspi.Role.DOCUMENT_WEB:
                return True
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append(child)
        return False


def main():
    client, results, client_log = sys.argv[1:4]
    os.environ["AT_SPI_BUS_ADDRESS"] = accessibility_bus()
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    home = tempfile.mkdtemp(prefix="lumdera-a11y-")
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_CONFIG_HOME": home + "/.config", "XDG_DATA_HOME": home + "/.local/share",
                "XDG_CACHE_HOME": home + "/.cache", "NO_AT_BRIDGE": "0"})
    os.makedirs(home + "/Desktop")
    log = open(client_log, "w")
    proc = subprocess.Popen([client], env=env, stdout=log, stderr=subprocess.STDOUT)
    run = Run(Atspi, proc.pid)
    cases = []
    state = {}

    def case(name, body):
        started = time.monotonic()
        failure = None
        try:
            body()
        except Exception as e:  # noqa: BLE001  (every fault is this case's failure)
            failure = "%s: %s" % (type(e).__name__, e)
            print("accessibility: %s FAILED: %s" % (name, failure), file=sys.stderr)
        else:
            print("accessibility: %s passed" % name)
        entry = {"name": name, "result": "COMPLETED", "time": "%.3fs" % (time.monotonic() - started)}
        if failure:
            entry["failures"] = [{"failure": failure}]
        cases.append(entry)
        return failure is None

    def buttons_by_role_name_and_place():
        expected = description_buttons()
        assert sorted(expected) == sorted(NAMES), "the description names its buttons %s" % sorted(expected)
        def all_named():
            buttons = run.push_buttons()
            return buttons if all(n in buttons for n in NAMES) else None

        found = wait_for("six named push buttons", all_named, 60)
        window = wait_for("launcher window on the X server", lambda: x_window("Lumdera", proc.pid), 10)
        state["window"] = window[0]
        origin = window[1]
        for name in NAMES:
            assert len(found[name]) == 1, "%d push buttons named %s" % (len(found[name]), name)
            button = found[name][0]
            left, top, width, height = expected[name]
            want = (origin[0] + left, origin[1] + top, width, height)
            seen = []

            def placed():
                r = button.get_extents(Atspi.CoordType.SCREEN)
                seen.append((r.x, r.y, r.width, r.height))
                return seen[-1] == want

            # The window manager may still be placing the launcher as it appears.
            try:
                wait_for("place", placed, 10)
            except AssertionError:
                raise AssertionError("%s is at %s, the description puts it at %s" % (name, seen[-1], want))
            assert button.get_n_actions() == 1, "%s has no action" % name
            with warnings.catch_warnings():
                # The binding marks the action's name deprecated under the only name it offers.
                warnings.simplefilter("ignore", DeprecationWarning)
                action = button.get_action_name(0)
            assert action == "click", "%s's action is %r" % (name, action)
        state["buttons"] = found

    def login_page_keeps_the_engines_accessibility():
        wait_for("web document of the engine's under the launcher", run.has_web_document, 30)

    def minimise_action_iconifies():
        assert not iconic(state["window"]), "the launcher is iconified before the action"
        assert state["buttons"]["最小化"][0].do_action(0)
        wait_for("iconified launcher", lambda: iconic(state["window"]), 15)
        assert proc.poll() is None, "the client ended"

    def close_action_ends_the_program():
        assert state["buttons"]["关闭"][0].do_action(0)
        try:
            code = proc.wait(20)
        except subprocess.TimeoutExpired:
            raise AssertionError("the client still runs 20 s after the close button's action")
        assert code == 0, "the client ended with %d" % code

    try:
        if case("ButtonsHaveTheirRoleNamePlaceAndAction", buttons_by_role_name_and_place):
            case("LoginBrowserKeepsTheEnginesOwnAccessibility", login_page_keeps_the_engines_accessibility)
            if case("MinimiseActionIconifiesTheLauncher", minimise_action_iconifies):
                case("CloseActionEndsTheProgram", close_action_ends_the_program)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()
        shutil.rmtree(home, ignore_errors=True)
    with open(results, "w", encoding="utf-8") as f:
        json.dump({"testsuites": [{"name": "Accessibility", "testsuite": cases}]}, f, ensure_ascii=False)
    return 0 if all("failures" not in c for c in cases) else 1


if __name__ == "__main__":
    sys.exit(main())
