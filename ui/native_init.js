(function () {
  "use strict";

  // Filled in at build time.
  var SERVICE_HOST = String("@TESSIVO_SERVICE_HOST@").toLowerCase();
  var SERVICE_PORT = String("@TESSIVO_SERVICE_PORT@") || "443";
  var POST_HOSTS = @TESSIVO_POST_HOSTS_JSON@;
  var PAYMENT_DOMAIN = String("@TESSIVO_PAYMENT_DOMAIN@").toLowerCase();
  var IMAGE_SEARCH_HOST = String("@TESSIVO_IMAGE_SEARCH_HOST@").toLowerCase();

  var HTTPS_PORT = "443";
  var DOWNLOAD_FILES_PREFIX = "/downloads/files/";
  var DOWNLOAD_PAGES = ["/downloads/mac-arm/", "/downloads/mac-intel/", "/downloads/windows/"];
  var CLOUD_REDIRECT_PATH = "/app/out/";
  var OPEN_FAILED_MESSAGE = "无法打开下载或支付入口，请稍后重试。";

  var postHosts = (Array.isArray(POST_HOSTS) ? POST_HOSTS : []).map(function (host) {
    return String(host).toLowerCase();
  });

  if (window.__XHS_PAGE_ERRORS__ === undefined || window.__XHS_PAGE_ERRORS__ === null) {
    window.__XHS_PAGE_ERRORS__ = [];
  }

  // Read at record time: the page owns the array and may have replaced it.
  function recordPageError(kind) {
    var errors = window.__XHS_PAGE_ERRORS__;
    if (!Array.isArray(errors)) {
      return;
    }
    try {
      errors.push(kind);
    } catch (ignored) {
      // A frozen array must not turn a load failure into a second error.
    }
  }

  function isStylesheetLink(element) {
    var rel = String(element.getAttribute("rel") || "").toLowerCase().split(/[\t\n\f\r ]+/);
    return rel.indexOf("stylesheet") !== -1;
  }

  // Capture phase, because element load failures do not bubble. Images and
  // other media are deliberately ignored: a missing customer picture must not
  // fail an otherwise usable workbench.
  window.addEventListener("error", function (event) {
    var target = event.target;
    if (target === window) {
      recordPageError("script");
      return;
    }
    if (!target || target.nodeType !== 1) {
      return;
    }
    var name = String(target.localName || "").toLowerCase();
    if (name === "script" || (name === "link" && isStylesheetLink(target))) {
      recordPageError("resource");
    }
  }, true);

  // Older service pages link through "/app/out/?url=..." on their own origin;
  // the inner address is what the link policy has to judge.
  function unwrapCloudRedirect(text) {
    var resolved;
    try {
      resolved = new URL(String(text), window.location.href);
    } catch (invalid) {
      return null;
    }
    // An opaque origin ("null") is never the same origin as anything.
    var pageOrigin = window.location.origin;
    if (pageOrigin === "null" || resolved.origin !== pageOrigin || resolved.pathname !== CLOUD_REDIRECT_PATH) {
      return null;
    }
    var inner = resolved.searchParams.get("url");
    return inner ? inner : null;
  }

  function isDownloadPath(path) {
    return path.indexOf(DOWNLOAD_FILES_PREFIX) === 0 || DOWNLOAD_PAGES.indexOf(path) !== -1;
  }

  function isPaymentHost(host) {
    if (!PAYMENT_DOMAIN) {
      return false;
    }
    return host === PAYMENT_DOMAIN ||
      (host.length > PAYMENT_DOMAIN.length + 1 && host.slice(-(PAYMENT_DOMAIN.length + 1)) === "." + PAYMENT_DOMAIN);
  }

  // A pre-check only: the native side validates every hand-over again with
  // its own, stricter rule.
  function isAllowedLink(url) {
    if (url.protocol !== "https:" || url.username !== "" || url.password !== "") {
      return false;
    }
    var host = url.hostname;
    var port = url.port || HTTPS_PORT;

    // A development build may point the service at a local stand-in on
    // another port; every outside kind stays on the default https port.
    if (host === SERVICE_HOST && port === SERVICE_PORT && isDownloadPath(url.pathname)) {
      return true;
    }
    if (port !== HTTPS_PORT) {
      return false;
    }
    if (isPaymentHost(host)) {
      return true;
    }
    if (postHosts.indexOf(host) !== -1) {
      return true;
    }
    if (host === IMAGE_SEARCH_HOST && url.pathname === "/search/index") {
      var query = url.searchParams;
      var word = query.get("word");
      return query.get("tn") === "baiduimage" && word !== null && word !== "";
    }
    return false;
  }

  function openAllowedNativeExternal(text) {
    if (text === undefined || text === null) {
      return false;
    }
    var candidate = unwrapCloudRedirect(text) || String(text);

    var url;
    try {
      url = new URL(candidate);
    } catch (relative) {
      return false;
    }
    if (!isAllowedLink(url)) {
      return false;
    }

    var bridge = window.__XHS_INVOKE__;
    if (typeof bridge !== "function") {
      return false;
    }

    var pending;
    try {
      pending = bridge("open_external_action", { url: url.href });
    } catch (error) {
      pending = Promise.reject(error);
    }
    Promise.resolve(pending).then(null, function () {
      window.alert(OPEN_FAILED_MESSAGE);
    });
    return true;
  }

  function closestAnchor(target) {
    var element = target;
    if (element && element.nodeType !== 1) {
      element = element.parentElement;
    }
    if (!element || typeof element.closest !== "function") {
      return null;
    }
    return element.closest("a[href]");
  }

  function anchorAddress(anchor) {
    // SVG anchors expose href as an animated value rather than a string.
    if (typeof anchor.href === "string") {
      return anchor.href;
    }
    try {
      return new URL(anchor.getAttribute("href"), document.baseURI).href;
    } catch (invalid) {
      return null;
    }
  }

  // Propagation is left alone so that the page's own click handlers still run.
  document.addEventListener("click", function (event) {
    var anchor = closestAnchor(event.target);
    if (!anchor) {
      return;
    }
    if (openAllowedNativeExternal(anchorAddress(anchor))) {
      event.preventDefault();
    }
  }, true);

  var originalWindowOpen = window.open;
  window.open = function (address, target, features) {
    if (openAllowedNativeExternal(address)) {
      return null;
    }
    if (typeof originalWindowOpen !== "function") {
      return null;
    }
    return originalWindowOpen.call(window, address, target, features);
  };
})();
