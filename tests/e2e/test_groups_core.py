"""The window shell's path, event, image and resources groups, called from the kernel's page in the
main window through the global script API.

Each test serves a page of its own; the page runs its steps and hands every result to the test
through the kernel's report route (a "test-report" line in kernel.log).
"""
import base64
import os
import struct
import zlib

from pages import PageRun

IDENTIFIER = "com.torvelin.desktop"

def png(width, height, rows, color_type):
    """A PNG of 8-bit samples; `rows` are the raw pixel bytes of each row."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def test_paths(tmp_path):
    config = tmp_path / "xdg-config"
    config.mkdir()
    (config / "user-dirs.dirs").write_text('XDG_DOCUMENTS_DIR="$HOME/Docs"\n')
    script = """
    var p = api.path;
    var r = {};
    r.join = await outcome(p.join("/a/", "", "b", "../c"));
    r.join_none = await outcome(p.join());
    r.normalize = await outcome(p.normalize("a//b/./../c/"));
    r.resolve = await outcome(p.resolve("x", "y/.."));
    r.resolve_absolute = await outcome(p.resolve("x", "/abs", "z/"));
    r.dirname = await outcome(p.dirname("/p/q.txt"));
    r.basename = await outcome(p.basename("/p/q.txt", ".txt"));
    r.extname = await outcome(p.extname("/p/.hidden"));
    r.is_absolute = await outcome(p.isAbsolute("rel/x"));
    r.app_data = await outcome(p.resolveDirectory("app_data", "logs/./x.log"));
    r.app_config = await outcome(p.resolveDirectory("app_config"));
    r.app_log = await outcome(p.resolveDirectory("app_log"));
    r.documents = await outcome(p.resolveDirectory("documents", "a"));
    r.music = await outcome(p.resolveDirectory("music"));
    r.home = await outcome(p.resolveDirectory("home"));
    r.resource = await outcome(p.resolveDirectory("resource"));
    r.escape = await outcome(p.resolveDirectory("app_data", "a/../../x"));
    r.absolute_part = await outcome(p.resolveDirectory("app_cache", "/etc"));
    r.unknown_kind = await outcome(p.resolveDirectory("nowhere"));
    r.not_a_list = await outcome(api.core.invoke("plugin:path|join", { paths: "a/b" }));
    r.missing = await outcome(api.core.invoke("plugin:path|dirname", {}));
    await report("paths", r);
    """
    state = tmp_path / "xdg-state"
    with PageRun(tmp_path, script, env={"XDG_CONFIG_HOME": str(config), "XDG_STATE_HOME": str(state)}) as run:
        r = run.report("paths")
        home = os.environ["HOME"].rstrip("/") or "/"
        data = run.shell.home / "data"
        assert r["join"] == {"ok": "/a/c"}
        assert r["join_none"] == {"ok": "."}
        assert r["normalize"] == {"ok": "a/c/"}
        assert r["resolve"] == {"ok": f"{run.shell.home}/x"}, "relative to the shell's working directory"
        assert r["resolve_absolute"] == {"ok": "/abs/z"}
        assert r["dirname"] == {"ok": "/p"}
        assert r["basename"] == {"ok": "q"}
        assert r["extname"] == {"ok": ""}
        assert r["is_absolute"] == {"ok": False}
        assert r["app_data"] == {"ok": f"{data}/{IDENTIFIER}/logs/x.log"}
        assert r["app_config"] == {"ok": f"{config}/{IDENTIFIER}"}
        assert r["app_log"] == {"ok": f"{state}/{IDENTIFIER}"}
        assert r["documents"] == {"ok": f"{home}/Docs/a"}
        assert r["music"] == {"error": "unknown path: the music directory is not known here"}
        assert r["home"] == {"ok": home}
        assert r["resource"]["ok"].startswith("/")
        inside = "invalid args `path` for command `plugin:path|resolve_directory`: " \
                 "expected a relative path that stays inside the directory"
        assert r["escape"] == {"error": inside}
        assert r["absolute_part"] == {"error": inside}
        assert r["unknown_kind"] == {"error": "unknown path: the nowhere directory is not known here"}
        assert r["not_a_list"] == {"error": "invalid args `paths` for command `plugin:path|join`: "
                                            "expected an array of strings"}
        assert r["missing"]["error"].startswith("invalid args `path` for command `plugin:path|dirname`")


def test_images_and_their_release(tmp_path):
    # 2 by 2 with alpha, and 3 by 2 without: the rows of an RGB pixbuf are padded, and alpha is added.
    rgba_png = png(2, 2, [[255, 0, 0, 255, 0, 255, 0, 128], [0, 0, 255, 0, 9, 8, 7, 6]], 6)
    rgb_png = png(3, 2, [[1, 2, 3, 4, 5, 6, 7, 8, 9], [11, 12, 13, 14, 15, 16, 17, 18, 19]], 2)
    (tmp_path / "rgb.png").write_bytes(rgb_png)
    (tmp_path / "not-an-image.png").write_text("plain text")
    os.mkfifo(tmp_path / "fifo.png")
    script = """
    var im = api.image;
    var r = {};
    var made = await im.new(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), 2, 1);
    r.size = await outcome(im.size(made));
    r.rgba = await outcome(im.rgba(made));
    r.short = await outcome(im.new([1, 2, 3], 1, 1));
    r.not_a_byte = await outcome(im.new([256, 0, 0, 0], 1, 1));
    r.zero_width = await outcome(im.new([], 0, 1));
    r.negative = await outcome(im.new([0, 0, 0, 0], -1, -1));
    var decoded = await im.fromBytes(Uint8Array.from(atob("__RGBA_PNG__"), function (c) { return c.charCodeAt(0); }));
    r.decoded_size = await outcome(im.size(decoded));
    r.decoded_rgba = await outcome(im.rgba(decoded));
    r.garbage = await outcome(im.fromBytes([1, 2, 3]));
    var file = await im.fromPath("__DIR__/rgb.png");
    r.file_size = await outcome(im.size(file));
    r.file_rgba = await outcome(im.rgba(file));
    r.text_file = await outcome(im.fromPath("__DIR__/not-an-image.png"));
    r.directory = await outcome(im.fromPath("__DIR__"));
    r.fifo = await outcome(im.fromPath("__DIR__/fifo.png"));
    r.missing_file = await outcome(im.fromPath("__DIR__/none.png"));
    r.distinct = new Set([made, decoded, file]).size;
    r.close = await outcome(api.resources.close(made));
    r.after_close = await outcome(im.size(made));
    r.close_again = await outcome(api.resources.close(made));
    r.others_stay = await outcome(im.size(file));
    r.unknown = await outcome(im.rgba(12345));
    r.rid_type = await outcome(im.size("1"));
    await report("images", r);
    """.replace("__RGBA_PNG__", base64.b64encode(rgba_png).decode()).replace("__DIR__", str(tmp_path))
    with PageRun(tmp_path, script) as run:
        r = run.report("images")
        assert r["size"] == {"ok": {"width": 2, "height": 1}}
        assert r["rgba"] == {"ok": [1, 2, 3, 4, 5, 6, 7, 8]}
        assert r["short"] == {"error": "invalid args `rgba` for command `plugin:image|new`: "
                                       "expected 4 bytes (width × height × 4), got 3"}
        assert "`rgba`" in r["not_a_byte"]["error"]
        assert "`width`" in r["zero_width"]["error"] and "`width`" in r["negative"]["error"]
        assert r["decoded_size"] == {"ok": {"width": 2, "height": 2}}
        assert r["decoded_rgba"] == {"ok": [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 6]}
        assert r["garbage"]["error"].startswith("cannot decode the image: ")
        assert r["file_size"] == {"ok": {"width": 3, "height": 2}}
        assert r["file_rgba"] == {"ok": [1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255,
                                         11, 12, 13, 255, 14, 15, 16, 255, 17, 18, 19, 255]}
        assert r["text_file"]["error"].startswith("cannot decode the image: ")
        for key in ("directory", "fifo", "missing_file"):
            assert r[key]["error"].startswith("cannot read the image: "), key
        assert r["distinct"] == 3
        assert r["close"] == {"ok": None}
        gone = {"error": "resource id 1 is not an image of this page"}
        assert r["after_close"] == gone
        assert r["close_again"] == {"error": "resource id 1 is not a resource of this page"}
        assert r["others_stay"] == {"ok": {"width": 3, "height": 2}}
        assert r["unknown"] == {"error": "resource id 12345 is not an image of this page"}
        assert r["rid_type"]["error"].startswith("invalid args `rid` for command `plugin:image|size`")


def test_event_bus(tmp_path):
    script = """
    var ev = api.event;
    var got = [];
    function record(name) {
      return function (e) { got.push([name, e.event, e.payload, e.id]); };
    }
    var pingId = await ev.listen("ping", record("ping"));
    await ev.listen("ping", function () { throw new Error("a failing handler"); });
    var secondId = await ev.listen("ping", record("second"));
    await ev.listen("app:ready", record("app"));
    await ev.listen("for-elsewhere", record("elsewhere"), { target: "elsewhere" });
    var done = new Promise(function (resolve) { ev.listen("done", resolve); });
    var r = {};
    r.emit = await outcome(ev.emit("ping", { n: 1, text: "\\u2028 ü <\\/script>" }));
    await ev.emitTo("main", "ping", "to main");
    await ev.emitTo("viewer-0000000000000000", "ping", "to another window");
    await ev.emit("app:ready");
    await ev.emitTo("elsewhere", "for-elsewhere", "addressed");
    await ev.emitTo("main", "for-elsewhere", "not addressed to it");
    r.unlisten = await outcome(ev.unlisten("ping", pingId));
    r.unlisten_other_event = await outcome(ev.unlisten("done", secondId));
    await ev.emit("ping", 2);
    await ev.emit("done");
    await done;
    r.got = got;
    r.ids = [pingId, secondId];
    r.bad_name = await outcome(ev.emit("no spaces", 1));
    r.empty_name = await outcome(ev.listen("", function () {}));
    r.no_handler = await outcome(api.core.invoke("plugin:event|listen", { event: "x" }));
    r.no_target = await outcome(api.core.invoke("plugin:event|emit_to", { event: "x" }));
    r.app_register = await outcome(api.app.registerListener({ event: "theme", handler: 7 }));
    r.app_remove = await outcome(api.app.removeListener({ event: "theme", handler: 7 }));
    r.app_bad = await outcome(api.app.registerListener({ event: "theme" }));
    await report("events", r);
    """
    with PageRun(tmp_path, script) as run:
        r = run.report("events")
        assert r["emit"] == {"ok": None}
        ping, second = r["ids"]
        assert ping != second
        assert r["got"] == [
            ["ping", "ping", {"n": 1, "text": "\u2028 ü </script>"}, ping],
            ["second", "ping", {"n": 1, "text": "\u2028 ü </script>"}, second],
            ["ping", "ping", "to main", ping],
            ["second", "ping", "to main", second],
            ["app", "app:ready", None, r["got"][4][3]],
            ["elsewhere", "for-elsewhere", "addressed", r["got"][5][3]],
            # Unlistened: only the second handler hears the last ping. Unlistening it under
            # another event's name left it in place.
            ["second", "ping", 2, second],
        ]
        assert r["unlisten"] == {"ok": None} and r["unlisten_other_event"] == {"ok": None}
        assert r["bad_name"]["error"].startswith("invalid args `event` for command `plugin:event|emit`")
        assert r["empty_name"]["error"].startswith("invalid args `event` for command `plugin:event|listen`")
        assert r["no_handler"]["error"].startswith("invalid args `handler` for command `plugin:event|listen`")
        assert r["no_target"]["error"].startswith("invalid args `target` for command `plugin:event|emit_to`")
        assert r["app_register"] == {"ok": None} and r["app_remove"] == {"ok": None}
        assert r["app_bad"]["error"].startswith("invalid args `handler` for command `plugin:app|register_listener`")


def test_a_new_page_starts_without_the_old_pages_listeners_and_resources(tmp_path):
    # The first page holds an image and a listener of "old", then reloads. The next page's first
    # handler has the same handler id as the old listener's, but listens to "new".
    script = """
    var ev = api.event;
    if (!sessionStorage.getItem("rid")) {
      sessionStorage.setItem("rid", String(await api.image.new([1, 2, 3, 4], 1, 1)));
      await ev.listen("old", function () {});
      location.reload();
      return;
    }
    var got = [];
    var firstId = await ev.listen("new", function (e) { got.push(e.event); });
    var done = new Promise(function (resolve) { ev.listen("done", resolve); });
    await ev.emit("old");
    await ev.emit("new");
    await ev.emit("done");
    await done;
    await report("reloaded", {
      got: got,
      first_id: firstId,
      old_image: await outcome(api.image.size(Number(sessionStorage.getItem("rid")))),
      new_image: await outcome(api.image.new([1, 2, 3, 4], 1, 1))
    });
    """
    with PageRun(tmp_path, script) as run:
        r = run.report("reloaded")
        assert r["got"] == ["new"]
        assert r["first_id"] == 1, "listener ids start afresh with the page"
        assert r["old_image"] == {"error": "resource id 1 is not an image of this page"}
        assert r["new_image"] == {"ok": 1}
