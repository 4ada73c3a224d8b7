# A GTK 3 text view that the typing benchmark types into. Commands on standard input, one per line:
# "clear" empties the view, "get" prints its text as hexadecimal UTF-8 on one line.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="murmex bench gtk")
window.set_default_size(640, 480)
window.move(0, 0)
view = Gtk.TextView()
window.add(view)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()


def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    buffer = view.get_buffer()
    if line.strip() == "clear":
        buffer.set_text("")
        view.grab_focus()
        print("ok", flush=True)
    elif line.strip() == "get":
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        print("text " + text.encode("utf-8").hex(), flush=True)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
Gtk.main()
