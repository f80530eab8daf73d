(function () {
  // alert and confirm answered by native dialogs, without blocking the page.
  var ipc = window.__WEBSHELL_IPC__;
  if (!ipc) return;
  // Taken now, before any page script can replace it.
  var toText = String;

  function report(error) {
    console.error("dialog not shown: " + error);
  }

  window.alert = function (message) {
    var text = arguments.length ? toText(message) : "";
    ipc.invoke("plugin:dialog|message", { message: text }).catch(report);
  };

  window.confirm = function (message) {
    var text = arguments.length ? toText(message) : "";
    ipc.invoke("plugin:dialog|confirm", { message: text, buttons: "ok_cancel" }).catch(report);
    // The answer could only come after the caller has moved on, and no answer is no consent: a
    // caller that tests the result must never read it as "yes".
    return false;
  };
})();
