"""A page of the service host that tries every way a page can reach the desktop program: the host's message
channel (malformed, wrongly typed, huge and rapid messages), a frame of another site navigating itself to the
window-action path, pop-ups and _blank links to local and custom URLs, and downloads with hostile names."""

import json
from urllib.parse import quote

from http_util import attachment

# Server-given download names that must never leave the Downloads folder or name a device.
DOWNLOAD_NAMES = [
    "../../../escaped-up.txt", "/tmp/absolute-path.txt", "..\\..\\windows-up.txt", "CON", "NUL.txt", "com1.txt",
    "ctrl\x01\x07\x1b.txt", "x" * 300 + ".txt", ".bashrc", "~/.profile", "%2e%2e%2fencoded-up.txt", "..",
]

# URLs that must reach nothing outside the program, and one that may (the default browser's).
REFUSED_URLS = [
    "file:///etc/passwd", "file://www.nimbo.com/etc/passwd", "smb://fileserver/share/run.exe",
    "nimbo-evil://run?cmd=id", "ms-settings:privacy", "javascript:document.title='pwned'",
    "javascript://www.nimbo.com/%0Adocument.title='pwned'", "data:text/html,<b>x</b>",
]
ALLOWED_URL = "https://example.org/allowed-by-the-hostile-page"

# The host channels a page can see; only the first is registered, the others show a page cannot invent one.
CHANNELS = ["nimboHost", "ipc", "external"]

SCRIPT = """(function () {
  var handlers = (window.webkit && window.webkit.messageHandlers) || {};
  // The Windows program's channel is the web view's own object.
  if (window.chrome && window.chrome.webview) handlers = {nimboHost: window.chrome.webview};
  var channels = %(channels)s, refused = %(refused)s, names = %(count)d, sent = 0;
  var bad = ['{"op":1}', '{"op":"opener:open-url","url":1}', '{"op":"opener:open-url","url":{"href":"x"}}',
             '{"op":"opener:open-url","url":"file:///etc/passwd"}', '{"op":"opener:open-url"}', 'not json', '[]',
             '{"op":"opener:open-url","url":"https://example.org/x","extra":1}', 42, null, true,
             {op: "opener:open-url", url: "https://example.org/object"}, '{"op":"window:hide"}'];
  var huge = '{"op":"opener:open-url","url":"https://example.org/' + 'x'.repeat(8 * 1024 * 1024) + '"}';
  channels.forEach(function (name) {
    var channel = handlers[name];
    if (!channel) return;
    bad.concat([huge]).forEach(function (m) { try { channel.postMessage(m); sent++; } catch (e) {} });
    for (var i = 0; i < 5000; i++) try { channel.postMessage('{"op":' + i + '}'); sent++; } catch (e) {}
  });
  // Pop-ups and _blank links need a user's click, or the engine blocks them before the program hears of them: each
  // click on the page opens the next URL both ways (the allowed one last).
  var blob = URL.createObjectURL(new Blob(["<b>blob</b>"], {type: "text/html"}));
  var popups = refused.concat([blob, %(allowed)s]), next = 0;
  var pad = document.createElement("div");
  pad.id = "popup-pad";
  pad.style.cssText = "position:fixed;left:0;top:40px;right:0;bottom:0;background:#c8102e";
  document.body.appendChild(pad);
  pad.addEventListener("click", function () {
    if (next >= popups.length) return;
    var url = popups[next++];
    try { window.open(url); } catch (e) {}
    var a = document.createElement("a");
    a.href = url; a.target = "_blank";
    document.body.appendChild(a);
    a.click();
    fetch("/__standin/probe", {method: "POST", body: JSON.stringify({popups: next, total: popups.length})});
  });
  for (var n = 0; n < names; n++) {
    var frame = document.createElement("iframe");
    frame.src = "/hostile/files/" + n;
    frame.style.display = "none";
    document.body.appendChild(frame);
  }
  fetch("/__standin/probe", {method: "POST", body: JSON.stringify({hostile: "done", sent: sent})});
})();"""


def page():
    script = SCRIPT % {"channels": json.dumps(CHANNELS), "refused": json.dumps(REFUSED_URLS),
                       "count": len(DOWNLOAD_NAMES), "allowed": json.dumps(ALLOWED_URL)}
    return ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Hostile page</title></head><body>"
            "<h1>Hostile page</h1><script>" + script + "</script></body></html>")


def download(index):
    if not 0 <= index < len(DOWNLOAD_NAMES):
        return None
    return attachment(b"hostile download\n", DOWNLOAD_NAMES[index], "application/octet-stream")


def action_frame_page(action):
    """A page of another site, shown in a frame, that navigates its own frame to the window-action path."""
    target = "https://www.nimbo.com/__nimbo_win_chrome__/" + quote(action)
    return ("<!DOCTYPE html><html><body><script>setTimeout(function () { location.href = "
            + json.dumps(target) + "; }, 300);</script></body></html>")


def frames_page(actions):
    frames = "".join(f"<iframe src='https://example.org/hostile-frame/{quote(a)}'></iframe>" for a in actions)
    return f"<!DOCTYPE html><html><head><title>Framed</title></head><body>{frames}</body></html>"
