(function () {
  // The web's Notification, shown by the desktop's notification daemon.
  var ipc = window.__WEBSHELL_IPC__;
  if (!ipc) return;
  var permission = "granted";
  // What a notification needs is taken now, before any page script can replace it.
  var toText = String, define = Object.defineProperty;

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) throw new TypeError("Notification: a title is required");
      options = options || {};
      var own = { title: toText(title), body: options.body === undefined ? "" : toText(options.body) };
      define(this, "title", { value: own.title, enumerable: true });
      define(this, "body", { value: own.body, enumerable: true });
      define(this, "tag", { value: options.tag === undefined ? "" : toText(options.tag), enumerable: true });
      define(this, "data", { value: options.data === undefined ? null : options.data, enumerable: true });
      this.onclick = this.onshow = this.onerror = this.onclose = null;
      ipc.invoke("plugin:notification|notify", { options: own }).catch(function (error) {
        console.error("notification not shown: " + error);
      });
    }
    close() {}
    static get permission() {
      return permission;
    }
    static requestPermission(callback) {
      // As on the web, the promise never fails: a refused request means "denied".
      return ipc.invoke("plugin:notification|request_permission", {}).then(function (answer) {
        return answer === "granted" ? "granted" : "denied";
      }, function () {
        return "denied";
      }).then(function (answer) {
        permission = answer;
        if (typeof callback === "function") callback(answer);
        return answer;
      });
    }
  }
  Object.defineProperty(Notification, "maxActions", { value: 0 });

  // A window whose calls the access rules refuse cannot show notifications: say so.
  ipc.invoke("plugin:notification|is_permission_granted", {}).then(function (granted) {
    if (granted !== true) permission = "denied";
  }, function () {
    permission = "denied";
  });

  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
})();
