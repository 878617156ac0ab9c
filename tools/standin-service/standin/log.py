"""The stand-in's log: one line per event on standard error, unless it was asked to be quiet."""
import sys
import threading

_quiet = False
_log_lock = threading.Lock()


def set_quiet(quiet):
    global _quiet
    _quiet = quiet


def log(message):
    if _quiet:
        return
    with _log_lock:
        try:
            sys.stderr.write("standin: %s\n" % message)
            sys.stderr.flush()
        except (OSError, ValueError):
            pass
