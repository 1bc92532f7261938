"""The stand-in itself, over real TLS inside the sandbox: what the program's tests rely on must hold here first."""

import json
import os
import subprocess
import time

import pytest

from waits import wait_until

# Plain HTTPS clients inside the namespace: no windows, so no display and no session bus.
pytestmark = pytest.mark.headless

E2E = os.path.dirname(os.path.abspath(__file__))
GLOBAL = {"email": "ada@example.com", "password": "lovelace"}
CHINA = {"email": "li.wei@example.cn", "password": "changcheng"}


def browse(sandbox, desktop, steps):
    result = sandbox.run(["/usr/bin/python3", os.path.join(E2E, "web_client.py"), json.dumps(steps)], desktop.env)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def sign_in(account, start="www.nimbo.com"):
    idp = "nimboid.com.cn" if start.endswith(".cn") else "nimboid.com"
    return [{"url": f"https://{start}/reminders"},
            {"url": f"https://signin.{idp}/popup?service={start}"},
            {"url": f"https://auth.{idp}/authorize", "method": "POST", "form": dict(account, service=start)}]


def cookie(jar, name):
    found = [c for c in jar if c["name"] == name]
    assert len(found) == 1, f"{name}: {found}"
    return found[0]


@pytest.mark.parametrize("account, start, home_host, domain", [
    (GLOBAL, "www.nimbo.com", "www.nimbo.com", "nimbo.com"),
    (CHINA, "www.nimbo.com", "www.nimbo.com.cn", "nimbo.com.cn"),
    (GLOBAL, "www.nimbo.com.cn", "www.nimbo.com", "nimbo.com"),
], ids=["global", "china-from-global", "global-from-china"])
def test_sign_in_lands_on_the_accounts_host_with_auth_cookies(sandbox, desktop, account, start, home_host, domain):
    out = browse(sandbox, desktop, sign_in(account, start) + [{"url": f"https://{home_host}/reminders"}])
    signed_out, form, login, app = out["steps"]
    assert 'id="sign-in"' in signed_out["body"] and "idp-frame" in signed_out["body"]
    assert 'autofocus' in form["body"]
    hosts = [hop["url"].split("/")[2] for hop in login["hops"]]
    assert hosts[1] == "metrics.example.net" and hosts[-1] == home_host
    assert login["url"] == f"https://{home_host}/" and login["status"] == 200

    jar = out["cookies"]
    session, webauth = cookie(jar, "X-NIMBO-WEB-SESSION-TOKEN"), cookie(jar, "X-NIMBO-WEBAUTH-TOKEN")
    assert session["domain"] == webauth["domain"] == "." + domain
    assert session["expires"] is None, "the session cookie must have no expiry"
    assert webauth["expires"] is not None, "the web auth cookie must be persistent"
    assert cookie(jar, "nimbo_prefs")["domain"] == home_host and cookie(jar, "nimbo_prefs")["host_only"]
    assert cookie(jar, "mx_visitor")["domain"] == "metrics.example.net"
    # The identity provider's own cookie belongs to the sign-in host the user started on.
    assert cookie(jar, "nid_device")["domain"] == (".nimboid.com.cn" if start.endswith(".cn") else ".nimboid.com")
    strict = [h for hop in login["hops"] for h in hop["set_cookie"] if h.startswith("nimbo_csrf=")]
    assert strict and "SameSite=Strict" in strict[0] and f"Domain={domain}" in strict[0]

    assert app["status"] == 200 and "Water the balcony plants" in app["body"]
    for marker in ('class="skyos-toolbar-view"', 'class="skyos-toolbar app"', 'class="toolbar-view"',
                   'class="sw-toolbar"', "ck-content", 'style="height:100vh"', 'target="_blank"',
                   'href="mailto:', 'href="/reminders/export"', '"SF Pro Text"', "-apple-system",
                   '"Helvetica Neue"'):
        assert marker in app["body"], marker


def test_request_log_has_user_agent_and_cookie_names_but_no_values(sandbox, desktop):
    out = browse(sandbox, desktop, sign_in(GLOBAL) + [{"url": "https://www.nimbo.com/reminders"}])
    session_value = None
    for hop in out["steps"][2]["hops"]:
        for header in hop["set_cookie"]:
            if header.startswith("X-NIMBO-WEB-SESSION-TOKEN="):
                session_value = header.split("=", 1)[1].split(";")[0]
    last = [r for r in sandbox.requests() if r["path"] == "/reminders"][-1]
    assert last["host"] == "www.nimbo.com" and last["method"] == "GET"
    assert last["user_agent"] == "standin-selftest/1.0"
    assert {"X-NIMBO-WEB-SESSION-TOKEN", "X-NIMBO-WEBAUTH-TOKEN", "nimbo_csrf", "nimbo_prefs"} <= set(last["cookies"])
    assert "mx_visitor" not in last["cookies"]
    assert last["time"].endswith("+00:00") and "T" in last["time"]
    assert session_value and session_value not in open(sandbox.log_path).read()


def test_only_a_live_session_cookie_counts_as_signed_in(sandbox, desktop):
    steps = sign_in(GLOBAL) + [
        {"url": "https://www.nimbo.com/api/reminders", "drop_cookies": ["X-NIMBO-WEB-SESSION-TOKEN"]}]
    assert browse(sandbox, desktop, steps)["steps"][-1]["status"] == 401

    steps = sign_in(GLOBAL) + [{"url": "https://www.nimbo.com/api/reminders"}]
    assert browse(sandbox, desktop, steps)["steps"][-1]["status"] == 200
    assert sandbox.control("expire_sessions")["expired"] >= 1
    # The same browser, cookies and all, is signed out once the server forgot the sign-in.
    out = browse(sandbox, desktop, steps + [{"url": "https://www.nimbo.com/reminders"}])
    assert out["steps"][-2]["status"] == 200
    steps = [{"url": "https://signin.nimboid.com/popup"},
             {"url": "https://auth.nimboid.com/authorize", "method": "POST",
              "form": {"email": "ada@example.com", "password": "wrong", "service": "www.nimbo.com"}}]
    refused = browse(sandbox, desktop, steps)["steps"][-1]
    assert refused["status"] == 401 and "do not match" in refused["body"]


def test_expired_sign_in_shows_the_signed_out_page(sandbox, desktop):
    steps = sign_in(GLOBAL)
    out = browse(sandbox, desktop, steps + [{"url": "https://www.nimbo.com/reminders"}])
    assert "ck-content" in out["steps"][-1]["body"]
    # A second client signs in again, then all sign-ins are expired before it looks.
    sandbox.control("expire_sessions", email="ada@example.com")
    out = browse(sandbox, desktop, [{"url": "https://www.nimbo.com/reminders"}])
    assert 'id="sign-in"' in out["steps"][0]["body"]


def test_reminders_are_kept_per_account(sandbox, desktop):
    steps = sign_in(GLOBAL) + [
        {"url": "https://www.nimbo.com/reminders/add", "method": "POST",
         "form": {"title": "Renew passport", "notes": "before June"}},
        {"url": "https://www.nimbo.com/reminders/1/toggle", "method": "POST", "form": {}}]
    out = browse(sandbox, desktop, steps)
    assert "Renew passport" in out["steps"][-2]["body"]
    ada = sandbox.control("reminders", email="ada@example.com")["reminders"]
    assert [r["title"] for r in ada][-1] == "Renew passport" and ada[-1]["notes"] == "before June"
    assert ada[0]["done"] is True
    out = browse(sandbox, desktop, sign_in(CHINA, "www.nimbo.com.cn") + [{"url": "https://www.nimbo.com.cn/reminders"}])
    assert "Renew passport" not in out["steps"][-1]["body"]


def test_downloads_and_export(sandbox, desktop):
    files = ["trip-checklist", "exports/", "packing-list", "photos.zip"]
    out = browse(sandbox, desktop, sign_in(GLOBAL) + [{"url": f"https://www.nimbo.com/files/{f}"} for f in files]
                 + [{"url": "https://www.nimbo.com/reminders/export"}])
    checklist, folder, plain, broken, export = out["steps"][3:]
    assert checklist["headers"]["Content-Disposition"] == 'attachment; filename="Trip checklist.pdf"'
    assert checklist["body"].startswith("%PDF")
    assert "Content-Disposition" not in folder["headers"]
    assert folder["headers"]["Content-Type"] == "application/octet-stream" and folder["url"].endswith("/")
    assert plain["headers"]["Content-Disposition"] == 'attachment; filename="packing-list"'
    assert broken["error"] and 0 < broken["length"] < int(broken["headers"]["Content-Length"])
    assert export["headers"]["Content-Disposition"] == 'attachment; filename="reminders.ics"'
    assert "SUMMARY:Book the dentist" in export["body"]


def test_control_injects_scripts_and_holds_responses(sandbox, desktop):
    sandbox.control("inject", script="window.__probe=1", host="www.nimbo.com", path="/")
    sandbox.control("delay", path="/", seconds=1.0)
    out = browse(sandbox, desktop, [{"url": "https://www.nimbo.com/"}, {"url": "https://www.nimbo.com/reminders"}])
    assert "<script>window.__probe=1</script>" in out["steps"][0]["body"]
    assert "window.__probe" not in out["steps"][1]["body"]
    first, second = [r for r in sandbox.requests() if r["path"] in ("/", "/reminders")][:2]
    assert second["ts"] - first["ts"] >= 1.0

    # A held response goes as soon as it is released, long before its time-out.
    sandbox.control("delay", path="/reminders", seconds=60)
    client = sandbox.popen(["/usr/bin/python3", os.path.join(E2E, "web_client.py"),
                            json.dumps([{"url": "https://www.nimbo.com/reminders"}])], desktop.env,
                           stdout=subprocess.PIPE, text=True)
    wait_until(lambda: len([r for r in sandbox.requests() if r["path"] == "/reminders"]) == 2, 20,
               "the held request")
    held_since = time.monotonic()
    assert client.poll() is None
    assert sandbox.control("release", path="/reminders")["released"] == 1
    assert json.loads(client.communicate(timeout=20)[0])["steps"][0]["status"] == 200
    assert time.monotonic() - held_since < 30
