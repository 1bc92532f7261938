"""The identity provider's six sign-in hosts: the sign-in frame and pop-up, the authorisation step, account pages."""

import secrets
from urllib.parse import quote

import pages
from hosts import IDP_DOMAINS, METRICS_HOST, SERVICE_WEB_HOSTS
from http_util import html, redirect, set_cookie
from state import ACCOUNTS


def handle(state, request, region):
    domain = IDP_DOMAINS[region]
    other = IDP_DOMAINS["cn" if region == "global" else "global"]
    label = request.host.split(".", 1)[0]
    service = request.query.get("service") or request.form.get("service") or SERVICE_WEB_HOSTS[region]
    if service not in SERVICE_WEB_HOSTS.values():
        service = SERVICE_WEB_HOSTS[region]

    if label == "signin" and request.path in ("/popup", "/frame"):
        return html(pages.signin_form(domain, other, service, framed=request.path == "/frame"))
    if label == "auth" and request.path == "/authorize":
        if request.method != "POST":
            return redirect(f"https://signin.{domain}/popup?service={quote(service)}")
        return authorize(state, request, domain, other, service)
    if label == "account":
        return html(pages.idp_account_page(domain, request.path))
    return html(pages.message("Not found", "Nothing here."), 404)


def authorize(state, request, domain, other, service):
    framed = request.headers.get("Sec-Fetch-Dest") == "iframe"
    email = state.check_password(request.form.get("email", ""), request.form.get("password", ""))
    if email is None:
        return html(pages.signin_form(domain, other, service, framed, error="That email and password do not match.",
                                      email=request.form.get("email", "")), 401)
    # The sign-in lands on the web host the account belongs to, whichever host the user started from; on the way it
    # passes the analytics host, as the real flow does, which leaves a cookie of an unrelated domain behind.
    home_host = SERVICE_WEB_HOSTS[ACCOUNTS[email]["region"]]
    callback = f"https://{home_host}/auth/callback?code={quote(state.issue_code(email))}"
    device = set_cookie("nid_device", secrets.token_hex(8), domain=domain, max_age=365 * 24 * 3600,
                        same_site="None")
    return redirect(f"https://{METRICS_HOST}/collect?next={quote(callback, safe='')}", headers=[device])
