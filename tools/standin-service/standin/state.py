"""What the tests steer and read back: the stand-in's configuration, checked as a whole before it
is taken, and the log of the requests that arrived."""
import base64
import copy
import threading
import time

READY_BODY = ('{"service":"tessivo-cloud","status":"ready",'
              '"minimum_client_version":"1.0.21"}')

DEFAULT_CONFIG = {
    "ready": {
        "status": 200,
        "body": READY_BODY,
        "content_type": "application/json",
        "headers": {},
        "delay_ms": 0,
        "trickle_ms": 0,
        "chunk": 16,
        "mode": "normal",
    },
    "workbench": {
        "report": "ready",
        "delay_ms": 0,
    },
    # Pages of the tests' own under /app/, by path: {"html": "...", "delay_ms": 0}.
    "pages": {},
    # A gateway in front of the service that asks for a password (Basic): off while user is null.
    "auth": {
        "user": None,
        "password": "",
        "realm": "Tessivo gateway",
    },
    # The same for the CONNECT proxy (407, Proxy-Authorization).
    "proxy_auth": {
        "user": None,
        "password": "",
        "realm": "Tessivo proxy",
    },
}

READY_MODES = ("normal", "hang", "reset", "close")
REPORT_KINDS = ("ready", "failed", "never")


class ConfigError(ValueError):
    pass


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _check_header(name, value):
    if not isinstance(name, str) or not name or any(
            c in name for c in ' \t\r\n:()<>@,;\\"/[]?={}') or not name.isascii() \
            or not name.isprintable():
        raise ConfigError("ready.headers: invalid header name %r" % (name,))
    if value is None:
        return
    if not isinstance(value, str):
        raise ConfigError("ready.headers.%s: must be a string or null" % name)
    if any(ord(c) < 0x20 or ord(c) == 0x7f for c in value):
        raise ConfigError("ready.headers.%s: control characters are not allowed" % name)
    try:
        value.encode("latin-1")
    except UnicodeEncodeError:
        raise ConfigError("ready.headers.%s: only Latin-1 characters can be sent" % name)


def _check_auth(section, values):
    user = values["user"]
    if user is not None and (not isinstance(user, str) or not user or ":" in user
                             or not (user.isascii() and user.isprintable())):
        raise ConfigError("%s.user: must be null (no password asked) or printable ASCII "
                          "without ':'" % section)
    if not isinstance(values["password"], str) or not (values["password"].isascii()
                                                       and values["password"].isprintable()):
        raise ConfigError("%s.password: must be printable ASCII" % section)
    realm = values["realm"]
    if not isinstance(realm, str) or not (realm.isascii() and realm.isprintable()) \
            or '"' in realm or "\\" in realm:
        raise ConfigError("%s.realm: must be printable ASCII without '\"' or '\\'" % section)


def validate_config(cfg):
    """Raises ConfigError naming the first bad value."""
    r = cfg["ready"]
    if not _is_int(r["status"]) or not 100 <= r["status"] <= 599:
        raise ConfigError("ready.status: must be an integer from 100 to 599")
    if not isinstance(r["body"], str):
        raise ConfigError("ready.body: must be a string")
    if not isinstance(r["content_type"], str):
        raise ConfigError("ready.content_type: must be a string (empty: no Content-Type)")
    _check_header("Content-Type", r["content_type"])
    if not isinstance(r["headers"], dict):
        raise ConfigError("ready.headers: must be an object")
    for name, value in r["headers"].items():
        _check_header(name, value)
    for key in ("delay_ms", "trickle_ms"):
        if not _is_int(r[key]) or r[key] < 0:
            raise ConfigError("ready.%s: must be a non-negative integer" % key)
    if not _is_int(r["chunk"]) or r["chunk"] < 1:
        raise ConfigError("ready.chunk: must be a positive integer")
    if r["mode"] not in READY_MODES:
        raise ConfigError("ready.mode: must be one of %s" % ", ".join(READY_MODES))
    w = cfg["workbench"]
    if w["report"] not in REPORT_KINDS:
        raise ConfigError("workbench.report: must be one of %s" % ", ".join(REPORT_KINDS))
    if not _is_int(w["delay_ms"]) or w["delay_ms"] < 0:
        raise ConfigError("workbench.delay_ms: must be a non-negative integer")
    _check_auth("auth", cfg["auth"])
    _check_auth("proxy_auth", cfg["proxy_auth"])
    for path, page in cfg["pages"].items():
        if not path.startswith("/app/") or path.startswith("/app/out"):
            raise ConfigError("pages: %r is not a page path under /app/" % (path,))
        if page is None:
            continue
        if not isinstance(page, dict) or set(page) - {"html", "delay_ms", "status", "content_type", "headers"} or \
                not isinstance(page.get("html"), str):
            raise ConfigError("pages.%s: must be {\"html\": text, \"delay_ms\": n, \"status\": n, "
                              "\"content_type\": text, \"headers\": {...}} or null" % path)
        if not _is_int(page.get("delay_ms", 0)) or page.get("delay_ms", 0) < 0:
            raise ConfigError("pages.%s.delay_ms: must be a non-negative integer" % path)
        if not _is_int(page.get("status", 200)) or not 100 <= page.get("status", 200) <= 599:
            raise ConfigError("pages.%s.status: must be an HTTP status code" % path)
        if not isinstance(page.get("content_type", ""), str):
            raise ConfigError("pages.%s.content_type: must be a string" % path)
        if not isinstance(page.get("headers", {}), dict):
            raise ConfigError("pages.%s.headers: must be an object" % path)
        for name, value in page.get("headers", {}).items():
            if value is None:
                raise ConfigError("pages.%s.headers.%s: must be a string" % (path, name))
            _check_header(name, value)


def basic_credentials(values):
    """The Authorization value that the section asks for; None when it asks for none."""
    if values["user"] is None:
        return None
    token = base64.b64encode(("%s:%s" % (values["user"], values["password"])).encode("ascii"))
    return "Basic " + token.decode("ascii")


class State:
    """Configuration and request log, shared by every connection thread."""

    def __init__(self):
        self._lock = threading.Lock()
        self._config = copy.deepcopy(DEFAULT_CONFIG)
        self._requests = []

    def config(self):
        with self._lock:
            return copy.deepcopy(self._config)

    def merge(self, update):
        if not isinstance(update, dict):
            raise ConfigError("the configuration must be a JSON object")
        with self._lock:
            merged = copy.deepcopy(self._config)
            for section, values in update.items():
                if section not in merged:
                    raise ConfigError("unknown section %r" % (section,))
                if not isinstance(values, dict):
                    raise ConfigError("%s: must be an object" % section)
                for key, value in values.items():
                    if section == "pages":
                        merged[section][key] = value
                        continue
                    if key not in merged[section]:
                        raise ConfigError("unknown key %s.%s" % (section, key))
                    merged[section][key] = value
            validate_config(merged)
            merged["pages"] = {k: v for k, v in merged["pages"].items() if v is not None}
            self._config = merged
            return copy.deepcopy(merged)

    def reset(self):
        with self._lock:
            self._config = copy.deepcopy(DEFAULT_CONFIG)
            self._requests = []
            return copy.deepcopy(self._config)

    def record(self, method, path, accept_language=None):
        with self._lock:
            self._requests.append(
                {"method": method, "path": path, "time": round(time.time(), 3),
                 "accept_language": accept_language})

    def requests(self):
        with self._lock:
            return list(self._requests)


STATE = State()
