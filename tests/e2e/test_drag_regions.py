"""Drag regions of a page in the main window, driven with the real pointer under openbox.

The main window may toggle maximize from a double click on a region, but it is refused the move
that a press on a region asks for: a press-and-drag leaves the window where it was.
"""
import time

from harness import wm_state, xdotool
from pages import PageRun

BODY = """
<style>
  body { margin: 0; }
  header { position: absolute; left: 0; top: 0; width: 600px; height: 80px; background: #ccd; }
  header button { position: absolute; left: 400px; top: 20px; width: 120px; height: 40px; }
  main { position: absolute; left: 0; top: 200px; width: 600px; height: 200px; }
</style>
<header data-webshell-drag-region><span>TORVELIN</span><button id="b">Go</button></header>
<main>content</main>
"""

SCRIPT = """
var seen = {rejections: [], errors: [], presses: 0};
window.addEventListener("unhandledrejection", function (event) { seen.rejections.push(String(event.reason)); });
var consoleError = console.error;
console.error = function () { seen.errors.push(Array.from(arguments).join(" ")); consoleError.apply(console, arguments); };
window.addEventListener("mousedown", function () { seen.presses += 1; });
window.addEventListener("keydown", function (event) { if (event.key === "r") report("seen", seen); });
await report("ready", true);
"""

REGION = (100, 40)
BUTTON = (460, 40)
OUTSIDE = (100, 300)
MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
# Long enough for the window manager to have acted on a call that was made.
SETTLE = 1.0


def position(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"])


def maximized(window):
    return MAXIMIZED <= wm_state(window)


def double_click(window, point):
    xdotool("mousemove", "--window", window, *map(str, point))
    xdotool("click", "--repeat", "2", "--delay", "80", "1")


def press_and_drag(window, point):
    x, y = point
    xdotool("mousemove", "--window", window, str(x), str(y))
    xdotool("mousedown", "1")
    for step in range(1, 6):
        xdotool("mousemove", "--window", window, str(x + 30 * step), str(y + 20 * step))
        time.sleep(0.05)
    xdotool("mouseup", "1")


# (what the user does, where, whether the window is maximized afterwards)
STEPS = [
    (double_click, REGION, True),
    (double_click, REGION, False),
    (double_click, OUTSIDE, False),
    (double_click, BUTTON, False),
    (press_and_drag, REGION, False),
    (double_click, (REGION[0] + 200, REGION[1]), True),
    (double_click, BUTTON, True),
    (double_click, REGION, False),
]


def test_double_click_toggles_maximize_and_a_drag_is_refused(tmp_path):
    with PageRun(tmp_path, SCRIPT, body=BODY) as run:
        window = run.main_window
        run.report("ready")
        xdotool("windowactivate", "--sync", window, check=False)
        for number, (act, point, expected) in enumerate(STEPS):
            before = position(window)
            was_maximized = maximized(window)
            act(window, point)
            time.sleep(SETTLE)
            assert maximized(window) == expected, (number, act.__name__, point)
            if was_maximized == expected:
                assert position(window) == before, (number, act.__name__, point)
        xdotool("key", "r")
        seen = run.report("seen")
        assert seen["rejections"] == [] and seen["errors"] == []
        # Every press reached the page: a refused move takes no pointer grab.
        assert seen["presses"] == 2 * len(STEPS) - 1
