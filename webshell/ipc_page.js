// The page's side of the IPC channel: `window.__WEBSHELL_IPC__.invoke(cmd, args)` returns a promise.
// Calls travel as string-only events on the frame's own document to the shell's own script world
// (ipc_world.js), which adds the origin and posts them on; its answers come back the same way. The
// shell puts this launch's key in place of the placeholder before injecting the script.
(function () {
  if (window.__WEBSHELL_IPC__) return;
  var key = "__WEBSHELL_IPC_KEY__";
  // What the calls and their answers need is taken now, before any page script can replace it.
  var page = document;
  var dispatch = EventTarget.prototype.dispatchEvent.bind(page);
  var listen = EventTarget.prototype.addEventListener.bind(page);
  var Custom = CustomEvent, stringify = JSON.stringify, parse = JSON.parse, encode = encodeURIComponent;
  var NativePromise = Promise;
  // String methods as functions of the text: `indexOf(text, "\n")` does what `text.indexOf("\n")` did.
  var method = Function.prototype.bind.bind(Function.prototype.call);
  var indexOf = method(String.prototype.indexOf), slice = method(String.prototype.slice);
  var charAt = method(String.prototype.charAt);
  var pending = Object.create(null), unsent = [], nextId = 0;
  function send(detail) {
    // Not taken: the shell's own world has not started yet; it says when it has.
    if (dispatch(new Custom("webshell-ipc-call", { detail: detail, cancelable: true }))) unsent[unsent.length] = detail;
  }
  listen("webshell-ipc-ready", function () {
    var waiting = unsent;
    unsent = [];
    for (var i = 0; i < waiting.length; i++) send(waiting[i]);
  });
  listen("webshell-ipc-answer", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var end = indexOf(detail, "\n");
    var id = slice(detail, 0, end), call = pending[id];
    if (end < 0 || !call) return;
    delete pending[id];
    // A dropped call (a wrong key) gets no answer: its promise stays pending.
    var kind = charAt(detail, end + 1);
    if (kind === "-") return;
    var text = slice(detail, end + 2);
    var value = text ? parse(text) : null;
    (kind === "1" ? call.resolve : call.reject)(value);
  });
  function invoke(cmd, args) {
    var path = "/" + encode(cmd);
    var body = stringify(args === undefined ? {} : args);
    return new NativePromise(function (resolve, reject) {
      var id = "" + ++nextId;
      pending[id] = { resolve: resolve, reject: reject };
      send(id + "\n" + key + "\n" + path + "\n" + body);
    });
  }
  Object.defineProperty(window, "__WEBSHELL_IPC__", {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();
