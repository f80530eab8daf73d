// Drag regions: a page marks the parts of itself that act as a title bar with the attribute
// data-webshell-drag-region. A press of the left button there asks the shell to move the window, a
// double click asks it to toggle maximize. Controls inside a region keep their own clicks. The
// shell's access rules may refuse either call; a refusal is the page's business, not an error.
(function () {
  if (window.__WEBSHELL_DRAG_REGION__) return;
  var ATTRIBUTE = "data-webshell-drag-region";
  var CONTROLS = { button: true, input: true, select: true, textarea: true };
  // What a press needs is taken now, before any page script can replace it.
  var toText = String, lowerCase = Function.prototype.call.bind(String.prototype.toLowerCase);
  var resolved = Promise.resolve.bind(Promise);

  function isElement(node) {
    return node !== null && typeof node === "object" && node.nodeType === 1;
  }

  function isControl(element) {
    var name = lowerCase(toText(element.localName || ""));
    if (CONTROLS[name]) return true;
    if (name === "a" && element.hasAttribute("href")) return true;
    return element.isContentEditable === true;
  }

  // The region that `target` lies in, or null when it lies in none or in a control inside one.
  function regionOf(target) {
    for (var node = target; node; node = node.parentNode) {
      if (!isElement(node)) continue;
      if (isControl(node)) return null;
      if (node.hasAttribute(ATTRIBUTE)) return node;
    }
    return null;
  }

  function call(command) {
    var ipc = window.__WEBSHELL_IPC__;
    if (!ipc) return;
    try {
      resolved(ipc.invoke(command, {})).catch(function () {});
    } catch (error) {
      // A channel that throws outright is refused as quietly as one that rejects.
    }
  }

  function onMouseDown(event) {
    if (event.button !== 0 || !regionOf(event.target)) return;
    call(event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging");
  }

  window.addEventListener("mousedown", onMouseDown, true);
  Object.defineProperty(window, "__WEBSHELL_DRAG_REGION__", {
    value: true, writable: false, configurable: false, enumerable: false
  });
})();
