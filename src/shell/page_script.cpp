/*
 * Builds the script placed into each page and the script that later hands it results. page_script
 * defines key, config and post, then appends the fixed body that creates window.__TESSARINE__.
 * Page calls go out as JSON through the given post-message expression, each with a new id.
 * delivery_script wraps a batch of replies and events in a call to deliver, which settles the
 * waiting promise by id or runs the listeners registered for the event name.
 */
#include "shell/page_script.hpp"

#include "utils/json.hpp"

namespace tess {
namespace {

// Every call travels as one JSON text { key, id, call, args }; the host answers, and sends
// events, through __TESSARINE_HOST__.deliver([...]) with items { id, ok, value } and
// { event, payload }. Failures reject with a plain text.
constexpr std::string_view script_body = R"js(
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function call(name, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        post(JSON.stringify({ key, id, call: name, args: args === undefined ? {} : args }));
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  }

  function deliver(items) {
    for (const item of items) {
      if ('event' in item) {
        const handlers = listeners.get(item.event);
        if (!handlers) continue;
        for (const handler of [...handlers]) {
          try {
            handler({ event: item.event, payload: item.payload });
          } catch (error) {
            console.error(error);
          }
        }
      } else {
        const waiting = pending.get(item.id);
        if (!waiting) continue;
        pending.delete(item.id);
        if (item.ok) waiting.resolve(item.value);
        else waiting.reject(String(item.value));
      }
    }
  }

  Object.defineProperty(window, '__TESSARINE_HOST__', { value: Object.freeze({ deliver }) });

  window.__TESSARINE__ = {
    invoke: (command, args) => call('invoke', { command, args: args === undefined ? {} : args }),
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (message) => handler(message);
      listeners.get(event).add(entry);
      return () => {
        const handlers = listeners.get(event);
        if (handlers) handlers.delete(entry);
      };
    },
    config: Object.freeze(config),
    app: { getVersion: () => call('app.getVersion') },
    window: {
      setTitle: (title) => call('window.setTitle', { title }),
      close: () => call('window.close'),
    },
    path: { join: (...parts) => call('path.join', { parts }) },
    fs: {
      readDir: (path) => call('fs.readDir', { path }),
      readTextFile: (path) => call('fs.readTextFile', { path }),
      exists: (path) => call('fs.exists', { path }),
    },
    http: { get: (url) => call('http.get', { url }) },
    dialog: { openDirectory: (options) => call('dialog.openDirectory', { title: (options && options.title) || '' }) },
    shell: { open: (target) => call('shell.open', { target }) },
    process: { relaunch: () => call('process.relaunch') },
    updater: {
      check: () => call('updater.check'),
      install: () => call('updater.install'),
    },
  };
})();
)js";

// Indent -1 gives compact output with no line breaks. Invalid UTF-8 in a text is replaced instead
// of raising the encoding error, so building a script does not fail on it.
std::string script_json(const Json& value) {
    // ASCII only, so that no line separator inside a text can end a script line.
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

// post_message is pasted in as code, not as a value, so it must be an expression that can be
// called with one text. key and config go in as JSON literals, so their text stays data.
std::string page_script(const PageConfig& config, std::string_view post_message, std::string_view key) {
    Json values = Json::object();
    values["apiBase"] = config.api_base;
    values["projectId"] = config.project_id;
    values["appVersion"] = config.app_version;
    values["communityInvite"] = config.community_invite;
    // The opening "(() => {" is closed by the "})();" at the end of script_body, so these pieces
    // form valid script only together.
    std::string script = "(() => {\n  'use strict';\n";
    // Every call the page makes carries this key in its JSON text.
    script += "  const key = " + script_json(Json(std::string(key))) + ";\n";
    script += "  const config = " + script_json(values) + ";\n";
    script += "  const post = (text) => " + std::string(post_message) + "(text);\n";
    script += script_body;
    return script;
}

std::string delivery_script(const Json& batch) {
    // When the page has not yet run page_script, the guard makes the call do nothing and the batch
    // is not delivered.
    return "window.__TESSARINE_HOST__ && window.__TESSARINE_HOST__.deliver(" + script_json(batch) + ");";
}

}  // namespace tess
