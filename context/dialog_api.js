// __WEBSHELL__.dialog. The ask, confirm and message dialogs are one command with different buttons;
// each answers whether its affirmative button was pressed.
(function () {
  var api = window.__WEBSHELL__;
  if (!api || api.dialog) return;
  var invoke = api.core.invoke;
  // Taken now, before any page script can replace it.
  var toText = String;

  function settings(options) {
    return typeof options === "string" ? { title: options } : options || {};
  }

  function messageWith(buttons) {
    return function (message, options) {
      options = settings(options);
      return invoke("plugin:dialog|message", {
        message: toText(message), title: options.title, kind: options.kind, buttons: buttons,
        okLabel: options.okLabel, cancelLabel: options.cancelLabel
      });
    };
  }

  Object.defineProperty(api, "dialog", {
    enumerable: true,
    value: Object.freeze({
      message: messageWith("ok"),
      ask: messageWith("yes_no"),
      confirm: messageWith("ok_cancel"),
      open: function (options) {
        return invoke("plugin:dialog|open", { options: options || {} });
      },
      save: function (options) {
        return invoke("plugin:dialog|save", { options: options || {} });
      }
    })
  });
})();
