#include "src/main/bridge_script.h"

#include <cstddef>

namespace torvelin {
namespace {

// Verbatim copy of src/main/bridge.js, which stays the file to read and edit (and the one the node
// tests run). After editing it, run tests/bridge/sync-template.sh; a unit test fails while the two
// differ. The newline right after the opening delimiter is not part of the template.
constexpr std::string_view raw_template = R"JS(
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
    return isAbsent(x) ? '' : String(x);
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
        return Promise.resolve(window.prompt(o.message || 'Folder path:', o.current || ''));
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
        invoke('shell_open_external', { url: String(url) });
      }
      return null;
    },

    revealInFolder: function (p) {
      // No path means the data directory, which only the kernel knows.
      if (isAbsent(p)) return getJson('/api/data-dir/reveal', { method: 'POST' });
      var invoke = ipc();
      if (!invoke) return getJson('/api/open-path?path=' + encodeURIComponent(p));
      return invoke('shell_reveal', { path: String(p) }).then(
        function () {
          return { ok: true };
        },
        function (error) {
          return { ok: false, error: String(error) };
        }
      );
    },

    notify: function (t, b) {
      var invoke = ipc();
      if (!invoke) return undefined;
      var args = { title: t ? String(t) : '', body: b ? String(b) : '' };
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
      if (!invoke) return Promise.reject('no-ipc');
      return invoke('shell_open_viewer', { url: String(url) });
    },
  };

  // Synchronous dialog request to the kernel. The kernel answers JSON even
  // with an error status, so the body is read whatever the status; anything
  // that goes wrong counts as no answer (null).
  function _kd(kind, msg, dflt) {
    try {
      var url = '/api/dialog?kind=' + kind + '&msg=' + encodeURIComponent(msg);
      if (!isAbsent(dflt)) url += '&default=' + encodeURIComponent(dflt);
      var request = new XMLHttpRequest();
      request.open('GET', url, false);
      request.setRequestHeader('X-TORVELIN-Shell-Token', '__TORVELIN_SHELL_TOKEN__');
      request.send();
      return JSON.parse(request.responseText);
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
    Promise.resolve(reply).then(
      function () {
        report('ok');
      },
      function () {
        report('denied');
      }
    );
  }, PROBE_DELAY_MS);
})();
)JS";

constexpr std::string_view template_text = raw_template.substr(1);

constexpr std::size_t count_placeholders(std::string_view text)
{
    std::size_t count = 0;
    for (auto at = text.find(bridge_token_placeholder); at != std::string_view::npos;
         at = text.find(bridge_token_placeholder, at + bridge_token_placeholder.size())) {
        ++count;
    }
    return count;
}

// The placeholder must not appear in a comment either, or the token would land there too.
static_assert(count_placeholders(template_text) == 2,
              "the bridge template must hold exactly two token insertion points");

} // namespace

std::string bridge_script(std::string_view shell_token)
{
    std::string script;
    script.reserve(template_text.size() + 2 * shell_token.size());
    std::size_t from = 0;
    for (auto at = template_text.find(bridge_token_placeholder); at != std::string_view::npos;
         at = template_text.find(bridge_token_placeholder, from)) {
        script.append(template_text.substr(from, at - from));
        script.append(shell_token);
        from = at + bridge_token_placeholder.size();
    }
    script.append(template_text.substr(from));
    return script;
}

std::string_view bridge_script_template()
{
    return template_text;
}

} // namespace torvelin
