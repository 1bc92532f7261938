#!/usr/bin/python3
"""A bare WebKitGTK browser window, used to prove the harness and the stand-in without the program.

    minibrowser.py URL [--title TITLE] [--user-agent UA]

It does what a desktop host of the service must do at the least: a profile with persistent cookies under
$XDG_DATA_HOME, sign-in pop-ups loaded into the one window (WebKit gives window.open() only the "create" signal),
and a landing on a service host's root page sent back to the app page. It logs each finished load on stderr.
"""

import argparse
import os
import sys
from urllib.parse import urlsplit

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))
import hosts  # noqa: E402

SERVICE_AND_IDP = tuple(hosts.SERVICE_DOMAINS.values()) + tuple(hosts.IDP_DOMAINS.values())


def ours(url):
    host = (urlsplit(url).hostname or "").lower()
    return any(host == d or host.endswith("." + d) for d in SERVICE_AND_IDP)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--title", default="Harness browser")
    parser.add_argument("--user-agent")
    args = parser.parse_args()

    base = os.path.join(os.environ.get("XDG_DATA_HOME", os.path.expanduser("~/.local/share")), "harness-browser")
    os.makedirs(base, exist_ok=True)
    manager = WebKit2.WebsiteDataManager(base_data_directory=base, base_cache_directory=os.path.join(base, "cache"))
    context = WebKit2.WebContext.new_with_website_data_manager(manager)
    manager.get_cookie_manager().set_persistent_storage(os.path.join(base, "cookies.sqlite"),
                                                        WebKit2.CookiePersistentStorage.SQLITE)
    view = WebKit2.WebView.new_with_context(context)
    if args.user_agent:
        view.get_settings().set_user_agent(args.user_agent)

    def on_create(_view, action):
        url = action.get_request().get_uri()
        print(f"[browser] pop-up {url}", file=sys.stderr, flush=True)
        if ours(url):
            view.load_uri(url)
        return None

    def on_load(_view, event):
        if event != WebKit2.LoadEvent.FINISHED:
            return
        url = view.get_uri() or ""
        print(f"[browser] finished {url}", file=sys.stderr, flush=True)
        parts = urlsplit(url)
        if parts.hostname in hosts.SERVICE_WEB_HOSTS.values() and parts.path.rstrip("/") == "":
            view.load_uri(f"https://{parts.hostname}/reminders")

    view.connect("create", on_create)
    view.connect("load-changed", on_load)
    window = Gtk.Window(title=args.title)
    window.set_default_size(1280, 800)
    window.add(view)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.load_uri(args.url)
    Gtk.main()


if __name__ == "__main__":
    main()
