// The window shell's own side of a page's IPC calls. It runs in a script world of the shell's, in
// the main frame only, where page code can neither see nor change its objects; the page's
// `__WEBSHELL_IPC__.invoke` reaches it through events on the document that carry strings alone.
//
// A call event's detail is "<id>\n<key>\n<path>\n<body>". The origin is this world's own
// `self.origin`, read as the call arrives, never one that the page names. The answer goes back as
// an answer event whose detail is "<id>\n" followed by one of "1<json>" (resolved), "0<json>"
// (rejected) or "-" (dropped: the shell gave no answer).
(function () {
  "use strict";
  var CALL = "webshell-ipc-call";
  var ANSWER = "webshell-ipc-answer";
  var READY = "webshell-ipc-ready";
  var handler = window.webkit.messageHandlers.webshellIpc;
  var page = document;

  function answer(id, text) {
    page.dispatchEvent(new CustomEvent(ANSWER, { detail: id + "\n" + text }));
  }

  function onCall(event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var end = detail.indexOf("\n");
    if (end < 1) return;
    // Tells the page script that the call has been taken, so that it does not wait for READY.
    event.preventDefault();
    var id = detail.slice(0, end);
    // The message reaches native code as UTF-8, which has no lone surrogate: the text would end
    // where one stood. It gets U+FFFD in such a surrogate's place instead, as text does wherever the
    // engine itself hands a page's text on.
    handler.postMessage((self.origin + detail.slice(end)).toWellFormed()).then(function (reply) {
      answer(id, typeof reply === "string" ? reply : "-");
    }, function () {
      answer(id, "-");
    });
  }

  // Capture on the window, registered before any page script runs: a page listener cannot keep a
  // call from this one.
  window.addEventListener(CALL, onCall, true);
  page.dispatchEvent(new CustomEvent(READY));
})();
