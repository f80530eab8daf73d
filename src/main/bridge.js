// TORVELIN desktop bridge: the page side of the shell.
//
// Injected at document start into the main frame of every shell window, after
// the window shell's own page scripts. On the kernel's loopback pages it
// defines window.__TORVELIN_SHELL__ (native services over the window shell's
// IPC), replaces confirm/alert/prompt with synchronous kernel dialogs so that
// existing callers keep their blocking meaning, and tells the kernel once per
// document whether IPC works.
//
// The shell fills in its launch token at exactly two places before injecting
// this text: the bridge object's token and the dialog request header. These
// comments carry no behaviour.
(function () {
  // A bridge that is already there (another injection, or the page's own)
  // wins; installing a second one would only duplicate the probe.
  if (window.__TORVELIN_SHELL__) return;

  // Only the kernel is served from a loopback host; an outside page that a
  // link led the window to must not see the token or reach the kernel.
  var host = location.hostname;
  if (host !== '127.0.0.1' && host !== 'localhost') return;

  var PROBE_DELAY_MS = 1500;

  // What the calls and the kernel's answers need is taken now, before any
  // page script can replace it.
  var toText = String, encode = encodeURIComponent, parse = JSON.parse;
  var resolved = Promise.resolve.bind(Promise), rejected = Promise.reject.bind(Promise);

  // Looked up at every call: the window shell may add its IPC object after
  // this script has run.
  function ipc() {
    var channel = window.__WEBSHELL_IPC__;
    if (channel === undefined || channel === null) return null;
    return typeof channel.invoke === 'function' ? channel.invoke : null;
  }

  function isAbsent(x) {
    return x === null || x === undefined;
  }

  function textOrEmpty(x) {
    return isAbsent(x) ? '' : toText(x);
  }

  function getJson(url, init) {
    return fetch(url, init).then(function (response) {
      return response.json();
    });
  }

  window.__TORVELIN_SHELL__ = {
    version: 'bridge:1',
    platform: 'desktop',
    token: '__TORVELIN_SHELL_TOKEN__',

    pickFolder: function (o) {
      o = o || {};
      var invoke = ipc();
      if (!invoke) {
        // Without IPC the kernel asks for the path in one of its dialogs.
        return resolved(window.prompt(o.message || 'Folder path:', o.current || ''));
      }
      return invoke('shell_pick_folder', {
        message: o.message || null,
        current: o.current || null,
      }).then(function (picked) {
        return picked === undefined ? null : picked;
      });
    },

    openExternal: function (url, features) {
      var invoke = ipc();
      if (!invoke) {
        window.open(url, '_blank', features);
      } else {
        invoke('shell_open_external', { url: toText(url) });
      }
      return null;
    },

    revealInFolder: function (p) {
      // No path means the data directory, which only the kernel knows.
      if (isAbsent(p)) return getJson('/api/data-dir/reveal', { method: 'POST' });
      var invoke = ipc();
      if (!invoke) return getJson('/api/open-path?path=' + encode(p));
      return invoke('shell_reveal', { path: toText(p) }).then(
        function () {
          return { ok: true };
        },
        function (error) {
          return { ok: false, error: toText(error) };
        }
      );
    },

    notify: function (t, b) {
      var invoke = ipc();
      if (!invoke) return undefined;
      var args = { title: t ? toText(t) : '', body: b ? toText(b) : '' };
      try {
        invoke('shell_notify', args);
      } catch (ignored) {
        // A notification is best effort.
      }
      return undefined;
    },

    openViewer: function (url) {
      var invoke = ipc();
      // The kernel's pages fall back to an in-page viewer on this rejection.
      if (!invoke) return rejected('no-ipc');
      return invoke('shell_open_viewer', { url: toText(url) });
    },
  };

  // Synchronous dialog request to the kernel. The kernel answers JSON even
  // with an error status, so the body is read whatever the status; anything
  // that goes wrong counts as no answer (null).
  function _kd(kind, msg, dflt) {
    try {
      var url = '/api/dialog?kind=' + kind + '&msg=' + encode(msg);
      if (!isAbsent(dflt)) url += '&default=' + encode(dflt);
      var request = new XMLHttpRequest();
      request.open('GET', url, false);
      request.setRequestHeader('X-TORVELIN-Shell-Token', '__TORVELIN_SHELL_TOKEN__');
      request.send();
      return parse(request.responseText);
    } catch (ignored) {
      return null;
    }
  }

  window.confirm = function (m) {
    var answer = _kd('confirm', textOrEmpty(m));
    return answer && answer.ok ? true : false;
  };

  window.alert = function (m) {
    _kd('alert', textOrEmpty(m));
  };

  window.prompt = function (m, dflt) {
    // The default is always sent, empty when the caller gave none.
    var answer = _kd('prompt', textOrEmpty(m), textOrEmpty(dflt));
    if (answer && answer.ok) return answer.value ? answer.value : '';
    return null;
  };

  // Diagnosis only: the outcome lands in the kernel's request log, where a
  // field report shows whether the access rules admitted this page.
  setTimeout(function () {
    function report(outcome) {
      try {
        fetch('/api/cite/ping?bridge_ipc=' + outcome).catch(function () {});
      } catch (ignored) {
        // The report is best effort.
      }
    }

    var invoke = ipc();
    if (!invoke) {
      report('missing');
      return;
    }
    var reply;
    try {
      reply = invoke('shell_ping', {});
    } catch (refused) {
      report('denied');
      return;
    }
    resolved(reply).then(
      function () {
        report('ok');
      },
      function () {
        report('denied');
      }
    );
  }, PROBE_DELAY_MS);
})();
