#!/usr/bin/python3
"""A scripted HTTPS client that runs inside the sandbox, for the stand-in's own tests.

    web_client.py '[{"url": ..., "method": "GET", "form": {...}, "drop_cookies": [names]}, ...]'

It follows redirects one hop at a time, keeps cookies as a browser's jar would (Domain, host-only, Max-Age) and
prints one JSON object: each step's hops (URL, status, Set-Cookie headers, Location), final headers and body, and
the jar at the end. TLS is verified against the system CA bundle, which inside the sandbox trusts the stand-in.
"""

import http.client
import http.cookiejar
import json
import sys
import urllib.error
import urllib.parse
import urllib.request

USER_AGENT = "standin-selftest/1.0"


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def fetch(opener, url, method, form):
    data = urllib.parse.urlencode(form).encode() if form is not None else None
    request = urllib.request.Request(url, data=data, method=method, headers={"User-Agent": USER_AGENT})
    try:
        response = opener.open(request, timeout=15)
    except urllib.error.HTTPError as error:
        response = error
    try:
        body, error = response.read(), None
    except http.client.IncompleteRead as partial:
        body, error = partial.partial, "incomplete read"
    except OSError as failure:
        body, error = b"", repr(failure)
    return response, body, error


def run(steps):
    jar = http.cookiejar.CookieJar()
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar), NoRedirect())
    results = []
    for step in steps:
        for name in step.get("drop_cookies", []):
            for cookie in [c for c in jar if c.name == name]:
                jar.clear(cookie.domain, cookie.path, cookie.name)
        url, method, form, hops = step["url"], step.get("method", "GET"), step.get("form"), []
        for _ in range(10):
            response, body, error = fetch(opener, url, method, form)
            headers = response.headers
            hops.append({"url": url, "status": response.status, "set_cookie": headers.get_all("Set-Cookie") or [],
                         "location": headers.get("Location")})
            if response.status in (301, 302, 303, 307) and headers.get("Location"):
                url = urllib.parse.urljoin(url, headers["Location"])
                method, form = "GET", None
                continue
            break
        results.append({"hops": hops, "status": response.status, "headers": dict(headers.items()),
                        "body": body.decode("utf-8", "replace"), "length": len(body), "error": error,
                        "url": url})
    cookies = [{"name": c.name, "domain": c.domain, "path": c.path, "expires": c.expires, "secure": c.secure,
                "host_only": not c.domain_specified} for c in jar]
    return {"steps": results, "cookies": cookies}


if __name__ == "__main__":
    print(json.dumps(run(json.loads(sys.argv[1]))))
