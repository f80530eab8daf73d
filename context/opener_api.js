// __WEBSHELL__.opener: addresses and paths handed to the desktop's default handler, items shown in
// the file manager.
(function () {
  var api = window.__WEBSHELL__;
  if (!api || api.opener) return;
  var invoke = api.core.invoke;
  // Taken now, before any page script can replace them.
  var toText = String, isArray = Array.isArray;

  Object.defineProperty(api, "opener", {
    enumerable: true,
    value: Object.freeze({
      openUrl: function (url, openWith) {
        return invoke("plugin:opener|open_url", { url: toText(url), with: openWith });
      },
      openPath: function (path, openWith) {
        return invoke("plugin:opener|open_path", { path: toText(path), with: openWith });
      },
      revealItemInDir: function (path) {
        return invoke("plugin:opener|reveal_item_in_dir", isArray(path) ? { paths: path } : { path: toText(path) });
      }
    })
  });
})();
