"""The service's web hosts: home page, the reminders app, sign-in callback, sign-out and downloads."""

import json
import re
import time
from urllib.parse import quote

import hostile
import pages
import storms
from hosts import IDP_DOMAINS, SERVICE_DOMAINS, SERVICE_WEB_HOSTS
from http_util import Response, attachment, html, redirect, set_cookie
from state import ACCOUNTS

WEBAUTH = "X-NIMBO-WEBAUTH-TOKEN"
SESSION = "X-NIMBO-WEB-SESSION-TOKEN"
THIRTY_DAYS = 30 * 24 * 3600

# A minimal valid PDF, so a saved "Trip checklist.pdf" opens in a viewer.
CHECKLIST_PDF = (b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                 b"2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                 b"3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 120]>>endobj\n"
                 b"trailer<</Root 1 0 R>>\n%%EOF\n")
PACKING_LIST = "passport\ncharger\nrain jacket\nsun hat\n"
PHOTOS_SIZE = 256 * 1024


def signed_in_account(state, request):
    """Only the session cookie (the one without expiry) counts: the long-lived token alone does not sign anybody in."""
    return state.session_account(request.cookies.get(SESSION))


def auth_cookies(region, session, webauth):
    domain = SERVICE_DOMAINS[region]
    return [
        set_cookie(WEBAUTH, webauth, domain=domain, max_age=THIRTY_DAYS),
        set_cookie(SESSION, session, domain=domain),
        # Non-auth cookies a real service sets along: host-only on the web host, and a strict anti-forgery one.
        set_cookie("nimbo_prefs", "theme.light", max_age=365 * 24 * 3600, http_only=False),
        set_cookie("nimbo_csrf", session[:12], domain=domain, same_site="Strict"),
    ]


def cleared_cookies(region):
    domain = SERVICE_DOMAINS[region]
    return [set_cookie(WEBAUTH, "", domain=domain, max_age=0), set_cookie(SESSION, "", domain=domain, max_age=0),
            set_cookie("nimbo_csrf", "", domain=domain, max_age=0, same_site="Strict")]


def handle(state, request, region):
    host = SERVICE_WEB_HOSTS[region]
    email = signed_in_account(state, request)
    name = ACCOUNTS[email]["name"] if email else None
    path, method = request.path, request.method

    if path == "/" and method in ("GET", "HEAD"):
        return html(pages.home(name))
    if path == "/reminders" and method in ("GET", "HEAD"):
        if email is None:
            return html(pages.signed_out_app(IDP_DOMAINS[region], host))
        return html(pages.reminders_app(name, state.reminders(email)))
    if path == "/reminders/add" and method == "POST":
        title = request.form.get("title", "").strip()
        if email and title:
            state.add_reminder(email, title[:200], request.form.get("notes", "").strip()[:2000])
        return redirect("/reminders", 303)
    toggle = re.fullmatch(r"/reminders/(\d+)/toggle", path)
    if toggle and method == "POST":
        if email:
            state.toggle_reminder(email, int(toggle.group(1)))
        return redirect("/reminders", 303)
    if path == "/reminders/export":
        if email is None:
            return html(pages.message("Not signed in", "Sign in to export your reminders."), 401)
        return attachment(export_calendar(state.reminders(email)), "reminders.ics", "text/calendar; charset=utf-8")
    if path == "/api/reminders":
        if email is None:
            return Response(401, b'{"error":"not signed in"}', "application/json")
        return Response(200, json.dumps({"account": email, "reminders": state.reminders(email)}),
                        "application/json")
    if path == "/auth/callback":
        return sign_in_callback(state, request, region)
    if path == "/auth/signout":
        state.close_session(request.cookies.get(SESSION), request.cookies.get(WEBAUTH))
        return redirect("/", headers=cleared_cookies(region))
    if path.startswith("/files/"):
        return download(path)
    if path == "/hostile":
        return html(hostile.page())
    if path == "/hostile/frames":
        return html(hostile.frames_page(request.query.get("actions", "minimize").split(",")))
    if path.startswith("/storm/") and storms.download(path, request.query):
        return storms.download(path, request.query)
    hostile_file = re.fullmatch(r"/hostile/files/(\d+)", path)
    if hostile_file and hostile.download(int(hostile_file.group(1))):
        return hostile.download(int(hostile_file.group(1)))
    return html(pages.message("Not found", f"There is no page at {path}."), 404)


def sign_in_callback(state, request, region):
    email = state.redeem_code(request.query.get("code", ""))
    if email is None:
        return html(pages.message("Sign-in failed", "This sign-in link has expired. Please sign in again."), 400)
    home_region = ACCOUNTS[email]["region"]
    if home_region != region:
        # The account lives on the other web host: its cookies must be set there.
        code = state.issue_code(email)
        return redirect(f"https://{SERVICE_WEB_HOSTS[home_region]}/auth/callback?code={quote(code)}")
    session, webauth = state.open_session(email)
    return redirect("/", headers=auth_cookies(region, session, webauth))


def download(path):
    if path == "/files/trip-checklist":
        return attachment(CHECKLIST_PDF, "Trip checklist.pdf", "application/pdf")
    if path == "/files/exports/":
        # No file name anywhere: the URL's path ends in "/" and there is no Content-Disposition.
        return attachment(b"title,done\nBook the dentist,false\n")
    if path == "/files/packing-list":
        return attachment(PACKING_LIST.encode(), "packing-list", "text/plain; charset=utf-8")
    if path == "/files/photos.zip":
        return attachment(bytes(PHOTOS_SIZE), "photos.zip", "application/zip", cut_after=PHOTOS_SIZE // 4)
    return html(pages.message("Not found", "That attachment no longer exists."), 404)


def export_calendar(reminders):
    stamp = time.strftime("%Y%m%dT%H%M%SZ", time.gmtime())
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Nimbo//Reminders//EN"]
    for r in reminders:
        lines += ["BEGIN:VTODO", f"UID:{r['id']}@nimbo.com", f"DTSTAMP:{stamp}", f"SUMMARY:{r['title']}",
                  f"STATUS:{'COMPLETED' if r['done'] else 'NEEDS-ACTION'}", "END:VTODO"]
    lines.append("END:VCALENDAR")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")
