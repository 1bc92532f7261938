"""Small request and response records for the stand-in's routes, kept apart from the socket handling."""

from urllib.parse import parse_qs, urlsplit


class Request:
    def __init__(self, method, host, target, headers, body):
        parts = urlsplit(target)
        self.method = method
        self.host = host
        self.path = parts.path or "/"
        self.raw_query = parts.query
        self.query = {k: v[0] for k, v in parse_qs(parts.query).items()}
        self.headers = headers
        self.body = body
        self.cookies = parse_cookie_header(headers.get("Cookie", ""))
        self.form = {}
        if "application/x-www-form-urlencoded" in headers.get("Content-Type", ""):
            self.form = {k: v[0] for k, v in parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True).items()}

    @property
    def user_agent(self):
        return self.headers.get("User-Agent", "")


class Response:
    def __init__(self, status=200, body=b"", content_type="text/html; charset=utf-8", headers=None,
                 cut_after=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.content_type = content_type
        self.headers = list(headers or [])
        # A download that fails part-way: the declared length is the whole body, but only this many bytes are sent
        # before the connection is closed.
        self.cut_after = cut_after


def parse_cookie_header(text):
    cookies = {}
    for piece in text.split(";"):
        name, sep, value = piece.strip().partition("=")
        if sep and name:
            cookies[name] = value
    return cookies


def set_cookie(name, value, domain=None, max_age=None, same_site="Lax", secure=True, http_only=True, path="/"):
    attributes = [f"{name}={value}", f"Path={path}"]
    if domain:
        attributes.append(f"Domain={domain}")
    if max_age is not None:
        attributes.append(f"Max-Age={max_age}")
    if secure:
        attributes.append("Secure")
    if http_only:
        attributes.append("HttpOnly")
    if same_site:
        attributes.append(f"SameSite={same_site}")
    return ("Set-Cookie", "; ".join(attributes))


def redirect(location, status=302, headers=None):
    return Response(status, b"", headers=[("Location", location)] + list(headers or []))


def html(text, status=200, headers=None):
    return Response(status, text, headers=headers)


def attachment(body, filename=None, content_type="application/octet-stream", cut_after=None):
    headers = [("Content-Disposition", f'attachment; filename="{filename}"')] if filename else []
    return Response(200, body, content_type=content_type, headers=headers, cut_after=cut_after)
