#!/usr/bin/env python3
# Pictures of what a user sees of Skyweave: the "&Skyweave" menu, the
# configuration dialog and the date/time dialog, each saved as a PNG. A
# stand-in host (simhost.exe, server settings, started) runs under Wine with
# the X11 driver on a display of its own (Xvfb), on the default desktop
# (--shared-desktop) so that its windows are on that display. Its control
# channel and xdotool's clicks open the menu (xwd shows where its bar is) and
# the dialogs; grab.exe (tools/screens/grab.cpp) takes each picture from the
# window as Wine drew it; this program writes each as a PNG.
#   screens.py make --win32 TREE --out DIR --work DIR   (WORK: the prefix, the host folder)
#   screens.py check DIR                                 (each picture there is made and not blank)
# Run it where nothing goes off the machine (tools/with-wine.sh's namespace):
# the server sends to 127.255.255.255.
import os
import shutil
import socket
import struct
import subprocess
import sys
import time
import zlib

from pictures import blank_reason, bmp_read, content_box, png_read, png_write, xwd_read

PICTURES = [
    ("skyweave-menu.png", "the Modules > Skyweave menu"),
    ("skyweave-configuration.png", "the configuration dialog (Config...)"),
    ("skyweave-datetime.png", "the date/time dialog (Update date/time)"),
]
MENU_ID_CONFIG = 26372
MENU_ID_UPDATE_DATETIME = 26380
WM_KEYDOWN, VK_ESCAPE, VK_RIGHT, VK_DOWN = 0x0100, 0x1B, 0x27, 0x28
SETTINGS = """[Settings]\r
Role=1\r
BroadcastAddress=127.255.255.255\r
SocketID=5000\r
Interval=20\r
Autostart=1\r
[DataToHandle]\r
Position=1\r
Time=1\r
"""


def fail(why):
    print("screens: " + why, file=sys.stderr)
    sys.exit(1)


def grab(win32, env, path, caption=None):
    """The main window with its popup menus open, or the dialog of that
    caption, from grab.exe: Wine draws a window into its own bits, and the
    display may show it later or, for a popup menu drawn the moment it is
    shown, never; the window's own DC has it. Taken again until the picture
    is not blank (a dialog still drawing its controls), for up to 30 s."""
    bmp = path + ".bmp"
    why = "not taken"
    for _ in range(30):
        r = subprocess.run(["wine", os.path.join(win32, "tools", "screens", "grab.exe"), bmp] +
                           ([caption] if caption else []), env=env, stdin=subprocess.DEVNULL, capture_output=True)
        said = r.stdout.decode(errors="replace").strip()
        if r.returncode != 0 or not os.path.exists(bmp):
            why = "grab.exe: " + said
            time.sleep(1)
            continue
        width, height, rows = bmp_read(open(bmp, "rb").read())
        os.remove(bmp)
        if not caption:
            # down to a little below the lowest popup: the view under it is black
            inside = [y for y, row in enumerate(rows[:-12]) if row[12 * 3:(width - 12) * 3].strip(b"\0")]
            if inside:
                height = min(height, max(inside) + 16)
                rows = rows[:height]
        why = blank_reason(width, height, rows, menu=not caption)
        if not why:
            png_write(path, width, height, rows)
            print("screens: %s, %dx%d (%s)" % (path, width, height, said))
            return
        time.sleep(1)
    fail("%s: %s" % (path, why))


def last_bar_item(display):
    """Where the menu bar's last item (Modules) is on the display: the
    rightmost dark pixel of the text in the bar, below the caption."""
    dump = subprocess.run(["xwd", "-silent", "-display", display, "-root"], capture_output=True)
    width, height, rows = xwd_read(dump.stdout)
    window = content_box(width, height, rows)
    if not window:
        return None
    x0, y0, x1, _ = window
    bar = rows[y0 + 32][(x0 + 40) * 3:(x0 + 41) * 3]  # the bar's own colour, left of the text
    right, top, bottom = None, None, None
    for y in range(y0 + 22, y0 + 42):
        for x in range(x1 - 4, x0 + 4, -1):
            p = rows[y][x * 3:x * 3 + 3]
            if sum(p) < 200 and p != b"\0\0\0" or (sum(p) < 200 and sum(bar) > 400 and x < x1 - 8):
                right = x if right is None else max(right, x)
                top = y if top is None else top
                bottom = y
                break
    return (right, (top + bottom) // 2, bottom) if right else None


def open_menu(ctl, display):
    """Modules > Skyweave, dropped down by a user's clicks: on the bar's last
    item, then resting on the Skyweave item of its popup."""
    at = last_bar_item(display)
    if not at:
        fail("no menu bar on the display")
    x, y, bottom = at[0] - 15, at[1], at[2]
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)
    time.sleep(1.5)
    # then the keys: down to Skyweave, right into its submenu
    for key in (VK_DOWN, VK_RIGHT):
        ctl("post %d %d" % (WM_KEYDOWN, key))
        time.sleep(1)


# ---- the host ---------------------------------------------------------------

class Channel:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.f = self.s.makefile("rwb")

    def __call__(self, line):
        self.f.write(line.encode() + b"\n")
        self.f.flush()
        lines = []
        while True:
            a = self.f.readline().decode(errors="replace")
            if not a:
                fail("the host closed its control channel after %r" % line)
            lines.append(a.rstrip("\r\n"))
            if a.startswith("ok") or a.startswith("err"):
                break
        if not lines[-1].startswith("ok"):
            fail("%r: %s" % (line, lines[-1]))
        return lines


def make_prefix(prefix, env):
    if os.path.exists(os.path.join(prefix, ".skyweave-x11")):
        return
    shutil.rmtree(prefix, ignore_errors=True)
    print("screens: making prefix %s" % prefix, file=sys.stderr)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    subprocess.run(["wineboot", "-i"], **quiet)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "x11", "/f"], **quiet)
    # no window manager on the display: Wine draws the captions and frames itself
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f"],
                   **quiet)
    subprocess.run(["wineserver", "-w"], env=env)
    open(os.path.join(prefix, ".skyweave-x11"), "w").close()


def start_display():
    r, w = os.pipe()
    x = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-br", "-nolisten", "tcp"],
                         pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        c = os.read(r, 1)
        if not c:
            fail("Xvfb did not start")
        number += c
    os.close(r)
    return x, ":" + number.decode().strip()


def make(win32, out, work):
    os.makedirs(out, exist_ok=True)
    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    make_prefix(prefix, env)
    folder = os.path.join(work, "host")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "modules"))
    for f in ("skyweavemod.dll", "skyweavedata.ext", "ipcserver.dll"):
        shutil.copy(os.path.join(win32, "modules", f), os.path.join(folder, "modules", f))
    with open(os.path.join(folder, "skyweavemod.ini"), "w", newline="") as f:
        f.write(SETTINGS)
    xvfb, display = start_display()
    env["DISPLAY"] = display
    subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
    host = None
    try:
        host = subprocess.Popen(["wine", os.path.join(win32, "host", "simhost.exe"), "--control", "0",
                                 "--shared-desktop", "--auto-answer", "ok", "--menu-delay", "200",
                                 "--view-delay", "400"],
                                cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        port_file = os.path.join(folder, "simhost.port")
        for _ in range(240):
            if os.path.exists(port_file) and open(port_file).read().endswith("\n"):
                break
            if host.poll() is not None:
                fail("the host ended at start (status %s)" % host.returncode)
            time.sleep(0.5)
        else:
            fail("the host wrote no control port")
        ctl = Channel(int(open(port_file).read()))
        ctl("wait view 60000")
        # The module puts its menu in greyed while the host still builds its
        # windows; a host whose bar is rebuilt once it has loaded (as the
        # simulator's is) gets it back enabled at its next repaint. The
        # server's start-up (Autostart) has run by the time the view is up.
        for _ in range(120):
            if any("&Skyweave" in l for l in ctl("menu dump")):
                break
            time.sleep(0.5)
        else:
            fail("no Skyweave menu in the host's menu bar")
        ctl("menu rebuild 7")
        for _ in range(120):
            ctl("ncpaint")
            modules = [l for l in ctl("menu dump") if 'text="&Modules"' in l]
            if modules and int(modules[0].split("state=")[1].split()[0], 16) & 3 == 0:
                break
            time.sleep(0.5)
        else:
            fail("the Modules menu stayed greyed")
        time.sleep(1)
        open_menu(ctl, display)
        grab(win32, env, os.path.join(out, PICTURES[0][0]))
        for _ in range(3):
            ctl("post %d %d" % (WM_KEYDOWN, VK_ESCAPE))
        subprocess.run(["xdotool", "key", "Escape", "Escape"], env=dict(os.environ, DISPLAY=display))
        time.sleep(1)
        for (picture, _), command, caption in ((PICTURES[1], MENU_ID_CONFIG, "Configuration..."),
                                               (PICTURES[2], MENU_ID_UPDATE_DATETIME, "Set remote time/date")):
            ctl("command %d" % command)
            ctl('dialog wait 60000 "%s"' % caption)
            time.sleep(1.5)
            grab(win32, env, os.path.join(out, picture), caption)
            ctl("dialog esc")
            time.sleep(1)
        ctl("close")
        host.wait(timeout=60)
    finally:
        if host and host.poll() is None:
            host.kill()
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        xvfb.terminate()
        xvfb.wait()
    return check(out)


def check(out):
    bad = 0
    for name, what in PICTURES:
        path = os.path.join(out, name)
        if not os.path.exists(path):
            print("screens: %s (%s) was not made" % (path, what), file=sys.stderr)
            bad += 1
            continue
        try:
            why = blank_reason(*png_read(path), menu=name == PICTURES[0][0])
        except (ValueError, zlib.error, struct.error) as e:
            why = "unreadable: %s" % e
        if why:
            print("screens: %s (%s) is blank: %s" % (path, what, why), file=sys.stderr)
            bad += 1
    return 1 if bad else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "check" and len(argv) == 3:
        return check(argv[2])
    if len(argv) == 8 and argv[1] == "make" and argv[2] == "--win32" and argv[4] == "--out" and argv[6] == "--work":
        return make(os.path.abspath(argv[3]), os.path.abspath(argv[5]), os.path.abspath(argv[7]))
    print("usage: screens.py make --win32 TREE --out DIR --work DIR | screens.py check DIR", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
