"""Server-side state of the stand-in: accounts, sign-in sessions and each account's reminders.

Everything lives in memory behind one lock; with a data file the reminders and sign-ins survive a restart of the
server, so a demo run with a kept sandbox folder stays signed in from one run to the next.
"""

import json
import os
import secrets
import threading
import time

# The accounts a user (or a test) can sign in with. A "cn" account belongs to the China-mainland host.
ACCOUNTS = {
    "ada@example.com": {"password": "lovelace", "name": "Ada", "region": "global"},
    "grace@example.com": {"password": "hopper", "name": "Grace", "region": "global"},
    "li.wei@example.cn": {"password": "changcheng", "name": "Li Wei", "region": "cn"},
}

FIRST_REMINDERS = [
    ("Water the balcony plants", "Twice a week in summer."),
    ("Book the dentist", ""),
    ("Send the trip checklist to Sam", "Packing list is under Attachments."),
]


class State:
    def __init__(self, data_file=None):
        self._lock = threading.Lock()
        self._save_lock = threading.Lock()
        self._data_file = data_file
        self._codes = {}  # one-time sign-in code -> email
        self._sessions = {}  # X-NIMBO-WEB-SESSION-TOKEN value -> email
        self._webauth = {}  # X-NIMBO-WEBAUTH-TOKEN value -> email
        self._reminders = {}  # email -> list of reminder dicts
        self._next_id = 1
        self._delays = []  # [{"path", "seconds", "count"}], set by tests
        self._trickles = []  # [{"path", "rate", "pad", "count", "released"}], set by tests
        self._injections = []  # [{"script", "host", "path"}], set by tests
        self._probes = []  # JSON bodies that injected scripts posted back
        self._pages = {}  # path -> HTML served in place of the route's own answer, set by the benchmark
        # Whether the server listens at all; the server's loop waits on it (set by tests).
        self.reachable = threading.Event()
        self.reachable.set()
        self.on_unreachable = None  # set by the server: stops its listening socket
        self._load()

    # --- accounts and sessions -------------------------------------------------------------------------------
    def check_password(self, email, password):
        account = ACCOUNTS.get(email.strip().lower())
        if account is None or not secrets.compare_digest(account["password"], password):
            return None
        return email.strip().lower()

    def issue_code(self, email):
        code = secrets.token_urlsafe(18)
        with self._lock:
            self._codes[code] = email
        return code

    def redeem_code(self, code):
        with self._lock:
            return self._codes.pop(code, None)

    def open_session(self, email):
        session, webauth = secrets.token_urlsafe(24), secrets.token_urlsafe(32)
        with self._lock:
            self._sessions[session] = email
            self._webauth[webauth] = email
            self._seed(email)
        self._save()
        return session, webauth

    def session_account(self, session_token):
        with self._lock:
            return self._sessions.get(session_token or "")

    def close_session(self, session_token, webauth_token):
        with self._lock:
            self._sessions.pop(session_token or "", None)
            self._webauth.pop(webauth_token or "", None)
        self._save()

    def expire_sessions(self, email=None):
        """Forgets sign-ins (all, or one account's): the browser keeps its cookies, the server no longer honours them."""
        with self._lock:
            before = len(self._sessions)
            for table in (self._sessions, self._webauth):
                for token in [t for t, e in table.items() if email is None or e == email]:
                    del table[token]
            expired = before - len(self._sessions)
        self._save()
        return expired

    # --- reminders ---------------------------------------------------------------------------------------------
    def _seed(self, email):
        if email in self._reminders:
            return
        self._reminders[email] = []
        for title, notes in FIRST_REMINDERS:
            self._add_locked(email, title, notes)

    def _add_locked(self, email, title, notes):
        item = {"id": self._next_id, "title": title, "notes": notes, "done": False, "created": int(time.time())}
        self._next_id += 1
        self._reminders.setdefault(email, []).append(item)
        return item

    def reminders(self, email):
        with self._lock:
            return [dict(r) for r in self._reminders.get(email, [])]

    def add_reminder(self, email, title, notes):
        with self._lock:
            item = dict(self._add_locked(email, title, notes))
        self._save()
        return item

    def toggle_reminder(self, email, reminder_id):
        with self._lock:
            for item in self._reminders.get(email, []):
                if item["id"] == reminder_id:
                    item["done"] = not item["done"]
                    found = True
                    break
            else:
                found = False
        if found:
            self._save()
        return found

    # --- test controls ---------------------------------------------------------------------------------------
    def add_delay(self, path, seconds, count):
        """Holds the next `count` responses for `path` for up to `seconds`, or until release(path)."""
        with self._lock:
            self._delays.append({"path": path, "seconds": float(seconds), "count": int(count),
                                 "released": threading.Event()})

    def take_delay(self, path):
        """Returns (seconds, event) for the caller to wait on, or None when the path is not held."""
        with self._lock:
            for delay in self._delays:
                if delay["path"] == path and delay["count"] > 0:
                    delay["count"] -= 1
                    return delay["seconds"], delay["released"]
        return None

    def add_trickle(self, path, bytes_per_second, pad, count):
        """Sends the next `count` responses for `path` at `bytes_per_second`, after `pad` spaces (which a JSON
        body allows), until release(path)."""
        with self._lock:
            self._trickles.append({"path": path, "rate": float(bytes_per_second), "pad": int(pad),
                                   "count": int(count), "released": threading.Event()})

    def take_trickle(self, path):
        """Returns (bytes_per_second, pad, event) for the caller to send by, or None."""
        with self._lock:
            for trickle in self._trickles:
                if trickle["path"] == path and trickle["count"] > 0:
                    trickle["count"] -= 1
                    return trickle["rate"], trickle["pad"], trickle["released"]
        return None

    def release(self, path):
        with self._lock:
            held = [d for d in self._delays if d["path"] == path]
            held += [t for t in self._trickles if t["path"] == path]
            self._delays = [d for d in self._delays if d["path"] != path]
            self._trickles = [t for t in self._trickles if t["path"] != path]
        for delay in held:
            delay["released"].set()
        return len(held)

    def set_page(self, path, body):
        with self._lock:
            self._pages[path] = body

    def page_for(self, path):
        with self._lock:
            return self._pages.get(path)

    def add_injection(self, script, host=None, path=None):
        with self._lock:
            self._injections.append({"script": script, "host": host, "path": path})

    def clear_injections(self):
        with self._lock:
            self._injections.clear()

    def injections_for(self, host, path):
        with self._lock:
            return [i["script"] for i in self._injections
                    if (i["host"] in (None, host)) and (i["path"] in (None, path))]

    def add_probe(self, record):
        with self._lock:
            self._probes.append(record)

    def probes(self):
        with self._lock:
            return list(self._probes)

    # --- persistence of reminders ----------------------------------------------------------------------------
    def _load(self):
        if not self._data_file:
            return
        try:
            with open(self._data_file, encoding="utf-8") as f:
                data = json.load(f)
            self._reminders = {k: list(v) for k, v in data.get("reminders", {}).items()}
            self._next_id = int(data.get("next_id", 1))
            self._sessions = dict(data.get("sessions", {}))
            self._webauth = dict(data.get("webauth", {}))
        except (OSError, ValueError):
            pass

    def _save(self):
        if not self._data_file:
            return
        # One writer at a time, and the snapshot taken inside, so an older state never replaces a newer one.
        with self._save_lock:
            with self._lock:
                data = json.dumps({"reminders": self._reminders, "next_id": self._next_id,
                                   "sessions": self._sessions, "webauth": self._webauth}, indent=2)
            tmp = self._data_file + ".tmp"
            with open(os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w", encoding="utf-8") as f:
                f.write(data)
            os.replace(tmp, self._data_file)

    def set_unreachable(self, on):
        if on and self.reachable.is_set():
            self.reachable.clear()
            if self.on_unreachable:
                self.on_unreachable()
        else:
            self.reachable.set()
