# The screen reader's side of screen_reader.sh: an AT-SPI client that finds
# the program's page, reads its text, has a key typed into it and hears of
# the insert. Prints one line per finding; exits 1 on the first failure.
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

expected_start, typed, tab = sys.argv[1], sys.argv[2], sys.argv[3]


def fail(message):
    print("screen reader: " + message)
    sys.exit(1)


def walk(node, found):
    try:
        role = node.get_role_name()
    except GLib.Error:
        return
    if role == "text" and node.get_text_iface() is not None:
        found.append(node)
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, found)


def page_text():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != "Quorvent":
            continue
        found = []
        walk(app, found)
        for node in found:
            text = node.get_text_iface()
            count = text.get_character_count()
            if count:
                return node, text.get_text(0, count)
    return None, None


def named(node, wanted):
    try:
        if node.get_name() == wanted:
            return True
        count = node.get_child_count()
    except GLib.Error:
        return False
    for i in range(count):
        child = node.get_child_at_index(i)
        if child is not None and named(child, wanted):
            return True
    return False


def tab_named(wanted):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "Quorvent" and named(app, wanted):
            return True
    return False


page, text = None, None
for _ in range(50):
    page, text = page_text()
    if page is not None:
        break
    time.sleep(0.2)
if page is None:
    fail("no page with text among the program's accessible objects")
if not text.startswith(expected_start):
    fail("the page reads %r, expected it to start with %r" % (text, expected_start))
print("screen reader: the page reads %r" % text)
# The tab strip draws its tabs itself: its name says which page is on view.
if not tab_named("ページ: " + tab):
    fail("no object named %r: the reader cannot tell which page is on view" % ("ページ: " + tab))
print("screen reader: the tab strip says %r" % ("ページ: " + tab))

inserts = []


def heard(event):
    inserts.append(event.any_data)


listener = Atspi.EventListener.new(heard)
listener.register("object:text-changed:insert")
subprocess.run(["xdotool", "type", "--delay", "50", typed], check=True)
deadline = time.monotonic() + 10
while time.monotonic() < deadline and typed not in "".join(str(i) for i in inserts):
    GLib.MainContext.default().iteration(False)
    time.sleep(0.02)
if typed not in "".join(str(i) for i in inserts):
    fail("typing %r sent no insert event the reader heard (heard %r)" % (typed, inserts))
_, after = page_text()
if after is None or not after.startswith(typed + expected_start):
    fail("after typing %r the page reads %r" % (typed, after))
print("screen reader: heard the insert of %r; the page now reads %r" % (typed, after))
