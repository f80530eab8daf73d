// __WEBSHELL__.notification: notifications shown through the notification service.
(function () {
  var api = window.__WEBSHELL__;
  if (!api || api.notification) return;
  var invoke = api.core.invoke;

  Object.defineProperty(api, "notification", {
    enumerable: true,
    value: Object.freeze({
      sendNotification: function (options) {
        var given = typeof options === "string" ? { title: options } : options || {};
        return invoke("plugin:notification|notify", { options: { title: given.title, body: given.body } });
      },
      isPermissionGranted: function () {
        return invoke("plugin:notification|is_permission_granted", {});
      },
      requestPermission: function () {
        return invoke("plugin:notification|request_permission", {});
      }
    })
  });
})();
