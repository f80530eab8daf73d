(function () {
  // A link meant for a new window, or clicked with Ctrl or Shift held, goes to the desktop's
  // default handler instead of a new web view.
  var ipc = window.__WEBSHELL_IPC__;
  if (!ipc) return;

  // A lookup of its own, not an array method that a page script could replace.
  var SCHEMES = { "http:": true, "https:": true, "mailto:": true, "tel:": true };

  function linkOf(node) {
    var element = node && node.nodeType === 1 ? node : node && node.parentElement;
    return element && element.closest ? element.closest("a[href]") : null;
  }

  function targetOf(link) {
    var own = link.getAttribute("target");
    if (own) return own;
    var base = document.querySelector("base[target]");
    return base ? base.getAttribute("target") : "";
  }

  window.addEventListener("click", function (event) {
    if (event.button !== 0 || event.metaKey || event.altKey || event.defaultPrevented) return;
    var link = linkOf(event.target);
    if (!link) return;
    if (targetOf(link) !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(link.getAttribute("href"), document.baseURI);
    } catch (invalid) {
      return;
    }
    if (SCHEMES[url.protocol] !== true) return;
    event.preventDefault();
    ipc.invoke("plugin:opener|open_url", { url: url.href }).catch(function (error) {
      console.error("opening " + url.href + " failed: " + error);
    });
  });
})();
