"""Host names the stand-in answers for.

One list feeds the server certificate's subjectAltNames, the private hosts file of the sandbox and the server's
routing, so a host added here is reachable, trusted and served at once.
"""

SERVICE_DOMAINS = {"global": "nimbo.com", "cn": "nimbo.com.cn"}
SERVICE_WEB_HOSTS = {"global": "www.nimbo.com", "cn": "www.nimbo.com.cn"}
IDP_DOMAINS = {"global": "nimboid.com", "cn": "nimboid.com.cn"}
SIGNIN_LABELS = ("signin", "account", "auth")

# A site that has nothing to do with the service: "_blank" links point here, and the sign-in bounce through the
# analytics host leaves a cookie of an unrelated domain in the browser.
OUTSIDE_HOSTS = ("example.org", "www.example.org")
METRICS_HOST = "metrics.example.net"
# Where the release feed lives; the stand-in serves it only when given a folder of release files.
RELEASES_HOST = "releases.nimbo.com"


def signin_hosts():
    return [f"{label}.{domain}" for domain in IDP_DOMAINS.values() for label in SIGNIN_LABELS]


def region_of_service_host(host):
    for region, web_host in SERVICE_WEB_HOSTS.items():
        if host == web_host:
            return region
    return None


def region_of_idp_host(host):
    for region, domain in IDP_DOMAINS.items():
        if host.endswith("." + domain):
            return region
    return None


def all_hosts():
    return (list(SERVICE_WEB_HOSTS.values()) + list(SERVICE_DOMAINS.values()) + signin_hosts()
            + list(OUTSIDE_HOSTS) + [METRICS_HOST, RELEASES_HOST])
