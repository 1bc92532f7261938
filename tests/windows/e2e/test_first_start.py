"""The Windows program's first start on the real engine."""

from waits import wait_until


def test_smoke(sandbox, start_app):
    app = start_app()
    wait_until(lambda: "www.nimbo.com" in app.engine.call("state").get("url", ""), 90, "the service page")
    print(app.engine.call("state"))
