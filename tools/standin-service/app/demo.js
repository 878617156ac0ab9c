// Demo workbench page of the local stand-in service.
//
// Everything a test may want to read is also kept in two globals:
//   window.__demo        {loadId, reported, reportResult}
//   window.__demoEvents  [{name, args}] for callbacks, [{name, result}|{name, error}] for commands
// Values received from the client are shown with textContent only.
(function () {
  "use strict";

  var LOAD_ID_POLL_MS = 10;
  var LOAD_ID_GIVE_UP_MS = 15000;
  var CONFIG_TIMEOUT_MS = 5000;

  var demo = { loadId: null, reported: null, reportResult: null };
  var events = [];
  window.__demo = demo;
  window.__demoEvents = events;

  function $(id) {
    return document.getElementById(id);
  }

  // ---- formatting --------------------------------------------------------

  function show(value) {
    if (value === undefined) return "undefined";
    try {
      var text = JSON.stringify(value);
      return text === undefined ? String(value) : text;
    } catch (e) {
      return String(value);
    }
  }

  function errorText(err) {
    if (typeof err === "string") return err;
    if (err && typeof err.message === "string") return err.message;
    return show(err);
  }

  function clock() {
    var d = new Date();
    function two(n) { return (n < 10 ? "0" : "") + n; }
    return two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
  }

  var MAX_LOG_LINES = 500;
  var scrollPending = false;

  function logLine(kind, name, text) {
    var list = $("event-log");
    var item = document.createElement("li");
    item.className = "log-" + kind;
    item.setAttribute("data-name", name);
    item.textContent = clock() + "  " + text;
    list.appendChild(item);
    // The visible log keeps the latest lines only, so a flood of callbacks stays cheap to show;
    // __demoEvents keeps every one. The scroll waits for the next frame, once per burst.
    while (list.childElementCount > MAX_LOG_LINES) list.removeChild(list.firstElementChild);
    if (!scrollPending) {
      scrollPending = true;
      setTimeout(function () {
        scrollPending = false;
        list.scrollTop = list.scrollHeight;
      }, 50);
    }
  }

  // ---- environment panel -------------------------------------------------

  function envValue(name) {
    return Object.prototype.hasOwnProperty.call(window, name) ? show(window[name]) : "未定义";
  }

  function refreshEnv() {
    $("env-desktop").textContent = envValue("__IS_DESKTOP_CLIENT__");
    $("env-smoke").textContent = envValue("__XHS_SMOKE_SCENARIO__");
    $("env-errors").textContent = envValue("__XHS_PAGE_ERRORS__");
    $("env-load-id").textContent = envValue("__XHS_LOAD_ID__");
    $("env-url").textContent = location.href;

    var inClient = window.__IS_DESKTOP_CLIENT__ === true;
    var badge = $("client-badge");
    badge.textContent = inClient ? "桌面客户端" : "普通浏览器";
    badge.className = "badge " + (inClient ? "badge-ok" : "badge-muted");
    $("browser-notice").hidden = typeof window.__XHS_INVOKE__ === "function";
  }

  // ---- invoke bridge -----------------------------------------------------

  function invoke(command, args) {
    var bridge = window.__XHS_INVOKE__;
    if (typeof bridge !== "function") {
      return Promise.reject("当前页面不在 Tessivo 桌面客户端中，无法调用客户端命令。");
    }
    try {
      return Promise.resolve(args === undefined ? bridge(command) : bridge(command, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // Runs a command for a button; the outcome goes to the log and __demoEvents.
  function runCommand(command, args) {
    return invoke(command, args).then(function (result) {
      events.push({ name: command, result: result });
      logLine("ok", command, command + " ✓ " + show(result));
    }, function (err) {
      events.push({ name: command, error: err });
      logLine("err", command, command + " ✗ " + errorText(err));
    });
  }

  // ---- callbacks the client calls -----------------------------------------

  function defineCallback(name, label) {
    window[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      events.push({ name: name, args: args });
      logLine("event", name, label + "  " + name + "(" + args.map(show).join(", ") + ")");
      refreshEnv();
    };
  }

  defineCallback("onNativeXhsLoginProgress", "登录进度");
  defineCallback("onNativeXhsLoginError", "登录失败");
  defineCallback("onNativeXhsLoginSuccess", "登录成功");
  defineCallback("onNativeWorkerStatus", "采集状态");

  // ---- buttons ---------------------------------------------------------------

  // An integer (or any JSON number) is sent as a number, an empty field as
  // null, anything else as the text itself, so the client's argument checks
  // can be tried from the page.
  function accountIdValue() {
    var text = $("account-id").value.trim();
    if (text === "") return null;
    if (/^[+-]?\d+(\.\d+)?([eE][+-]?\d+)?$/.test(text)) return Number(text);
    return text;
  }

  function onClick(id, handler) {
    $(id).addEventListener("click", function (ev) {
      ev.preventDefault();
      handler();
    });
  }

  onClick("btn-runtime-info", function () {
    runCommand("desktop_runtime_info");
  });
  onClick("btn-login", function () {
    runCommand("start_camoufox_login", {});
  });
  onClick("btn-login-account", function () {
    runCommand("start_camoufox_login", { accountId: accountIdValue() });
  });
  onClick("btn-worker", function () {
    var args = { nodeToken: $("node-token").value };
    var serverUrl = $("server-url").value;
    if (serverUrl !== "") args.serverUrl = serverUrl;
    runCommand("start_local_worker", args);
  });
  onClick("btn-read", function () {
    runCommand("read_local_reference", {
      referenceText: $("reference-text").value,
      localProfileId: $("profile-id").value
    });
  });
  onClick("btn-delete", function () {
    runCommand("delete_local_account_profile", { localProfileId: $("profile-id").value });
  });
  onClick("btn-clear-log", function () {
    $("event-log").textContent = "";
  });

  // ---- load protocol -------------------------------------------------------

  function setStatus(state, text) {
    var box = $("report-status");
    box.setAttribute("data-state", state);
    box.className = "status status-" + state;
    box.textContent = text;
  }

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function loadConfig() {
    var controller = typeof AbortController === "function" ? new AbortController() : null;
    var timer = controller ? setTimeout(function () { controller.abort(); }, CONFIG_TIMEOUT_MS) : 0;
    return fetch("/__standin/config", {
      cache: "no-store",
      signal: controller ? controller.signal : undefined
    }).then(function (response) {
      if (!response.ok) throw new Error("HTTP " + response.status);
      return response.json();
    }).then(function (config) {
      clearTimeout(timer);
      var wb = config && config.workbench;
      if (!wb || ["ready", "failed", "never"].indexOf(wb.report) < 0) {
        throw new Error("配置中没有可用的 workbench.report");
      }
      return { report: wb.report, delayMs: Number(wb.delay_ms) || 0, error: null };
    }).catch(function (e) {
      clearTimeout(timer);
      return { report: "failed", delayMs: 0, error: errorText(e) };
    });
  }

  function waitForLoadId() {
    return new Promise(function (resolve) {
      var started = Date.now();
      (function check() {
        if (typeof window.__XHS_LOAD_ID__ === "number") {
          resolve(window.__XHS_LOAD_ID__);
        } else if (Date.now() - started >= LOAD_ID_GIVE_UP_MS) {
          resolve(null);
        } else {
          setTimeout(check, LOAD_ID_POLL_MS);
        }
      })();
    });
  }

  function runLoadProtocol() {
    setStatus("pending", "正在读取演示配置，等待客户端分配加载编号…");
    return Promise.all([loadConfig(), waitForLoadId()]).then(function (both) {
      var plan = both[0];
      var loadId = both[1];
      var configNote = plan.error ? "无法读取演示配置（" + plan.error + "），按加载失败处理。" : "";

      if (loadId === null) {
        demo.reported = "never";
        setStatus("never", configNote + "15 秒内没有得到加载编号，未向客户端报告。");
        return;
      }
      demo.loadId = loadId;
      if (plan.report === "never") {
        demo.reported = "never";
        setStatus("never", "按演示配置，本次加载（编号 " + loadId + "）不报告。");
        return;
      }

      var what = plan.report === "ready" ? "就绪" : "加载失败";
      var wait = plan.delayMs > 0 ? sleep(plan.delayMs) : Promise.resolve();
      if (plan.delayMs > 0) {
        setStatus("pending", configNote + "已得到加载编号 " + loadId + "，" +
                  plan.delayMs + " 毫秒后报告" + what + "…");
      }
      return wait.then(function () {
        var command = plan.report === "ready" ? "report_workbench_ready" : "report_workbench_failed";
        var args = { loadId: window.__XHS_LOAD_ID__, loadedUrl: location.href };
        demo.reported = plan.report;
        return invoke(command, args).then(function () {
          demo.reportResult = "ok";
          setStatus("ok", configNote + "已报告" + what + "，客户端已接受（加载编号 " + args.loadId + "）。");
        }, function (err) {
          var message = errorText(err);
          demo.reportResult = "err:" + message;
          setStatus("err", configNote + "报告" + what + "未被接受：" + message);
        });
      });
    });
  }

  // ---- start ---------------------------------------------------------------

  // The download page is given as a full address on this page's origin, the
  // way the service links to it.
  $("link-download").setAttribute("href", location.origin + "/downloads/windows/");
  refreshEnv();
  setInterval(refreshEnv, 250);
  window.addEventListener("hashchange", refreshEnv);
  runLoadProtocol().catch(function (e) {
    setStatus("err", "演示页面出错：" + errorText(e));
  }).then(refreshEnv);
})();
