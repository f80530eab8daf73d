// __WEBSHELL__.opener: addresses and paths handed to the desktop's default handler, items shown in
// the file manager.
(function () {
  var api = window.__WEBSHELL__;
  if (!api || api.opener) return;
  var invoke = api.core.invoke;

  Object.defineProperty(api, "opener", {
    enumerable: true,
    value: Object.freeze({
      openUrl: function (url, openWith) {
        return invoke("plugin:opener|open_url", { url: String(url), with: openWith });
      },
      openPath: function (path, openWith) {
        return invoke("plugin:opener|open_path", { path: String(path), with: openWith });
      },
      revealItemInDir: function (path) {
        return invoke("plugin:opener|reveal_item_in_dir", Array.isArray(path) ? { paths: path } : { path: String(path) });
      }
    })
  });
})();
