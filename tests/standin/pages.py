"""Markup of the stand-in's pages: the reminders app, its home page, the sign-in pages and the outside site.

The class names and inline styles below are the ones the desktop program's page scripts look for (toolbar classes,
the editor class, the inline 100vh panes), so keep them when changing the look.
"""

from html import escape

from look import INDIGO, PAPER, PLUM, SAND, SUN, TEAL, css

FONT_STACK = '-apple-system, "SF Pro Text", "Helvetica Neue", sans-serif'

APP_CSS = f"""
*{{box-sizing:border-box}}
html,body{{margin:0;padding:0}}
body{{font-family:{FONT_STACK};font-size:14px;color:#1f2328;background:{css(PAPER)}}}
.skyos-toolbar-view{{position:relative;z-index:5}}
header.skyos-toolbar{{height:48px;background:{css(INDIGO)};color:#fff}}
header.skyos-toolbar .toolbar-view{{display:flex;align-items:center;height:100%;padding:0 16px;gap:16px}}
.brand{{font-weight:700;font-size:17px;letter-spacing:.02em}}
.sw-toolbar{{display:flex;gap:14px;margin-left:auto;align-items:center}}
.sw-toolbar a{{color:#e4e0ff;text-decoration:none}}
.app-body{{display:flex}}
.sidebar{{width:240px;flex:0 0 240px;background:{css(TEAL)};color:#e8f4f2;display:flex;flex-direction:column;
 padding:18px 14px}}
.sidebar h2{{font-size:12px;text-transform:uppercase;letter-spacing:.08em;color:#9fd3cc;margin:4px 6px 10px}}
.lists{{list-style:none;margin:0;padding:0}}
.lists li{{display:flex;justify-content:space-between;padding:8px 10px;border-radius:8px}}
.lists li.active{{background:rgba(255,255,255,.14)}}
.sidebar-foot{{margin-top:auto;display:flex;flex-direction:column;gap:8px;padding:10px 6px}}
.sidebar-foot a{{color:#fff}}
.pane{{flex:1;display:flex;flex-direction:column;min-width:0}}
.pane h1{{font-size:26px;margin:22px 28px 8px}}
.items{{list-style:none;margin:0;padding:0 28px;flex:1;overflow:auto}}
.item{{display:flex;gap:12px;align-items:flex-start;padding:10px 0;border-bottom:1px solid #e6e2da}}
.item .check{{width:22px;height:22px;border-radius:50%;border:2px solid {css(TEAL)};background:#fff;cursor:pointer;
 color:transparent;padding:0}}
.item.done .check{{background:{css(TEAL)};color:#fff}}
.item.done .title{{text-decoration:line-through;color:#8a8f98}}
.item .notes{{color:#6a6f78;font-size:12px;margin-top:2px}}
.attachments{{padding:6px 28px 12px}}
.attachments h2{{font-size:13px;color:#6a6f78;margin:8px 0}}
.attachments a{{margin-right:14px}}
.composer{{flex:0 0 auto;background:{css(SUN)};display:flex;gap:10px;align-items:center;padding:12px 28px}}
.composer input{{flex:0 0 38%;font:inherit;padding:8px 10px;border:1px solid #d9b24a;border-radius:8px}}
.composer .editor{{flex:1;min-height:34px;background:#fff8e6;border-radius:8px;padding:8px 10px;outline:none}}
.composer .editor:empty:before{{content:attr(data-placeholder);color:#a08a4a}}
.composer button{{font:inherit;padding:8px 16px;border:0;border-radius:8px;background:{css(TEAL)};color:#fff}}
.welcome{{background:{css(TEAL)};display:flex;align-items:center;justify-content:center;padding:40px}}
.card{{background:#fff;border-radius:16px;padding:28px 32px;width:440px;box-shadow:0 10px 30px rgba(0,0,0,.25)}}
.card h1{{margin:0 0 6px;font-size:24px}}
.card p{{color:#555;margin:0 0 16px}}
.card #sign-in{{font:inherit;font-size:15px;padding:10px 22px;border:0;border-radius:10px;background:{css(TEAL)};
 color:#fff;cursor:pointer}}
.idp-frame{{display:block;width:100%;height:300px;border:1px solid #e3dde6;border-radius:12px;margin-top:18px}}
.home{{max-width:640px;margin:60px auto;padding:0 24px}}
.home a.open{{display:inline-block;margin-top:12px;padding:10px 18px;background:{css(TEAL)};color:#fff;
 border-radius:10px;text-decoration:none}}
"""

IDP_CSS = f"""
*{{box-sizing:border-box}}
html,body{{margin:0;padding:0;height:100%}}
body{{font-family:{FONT_STACK};background:{css(PLUM)};color:#fff;display:flex;align-items:flex-start;
 justify-content:center}}
form{{width:100%;max-width:380px;padding:22px}}
h1{{font-size:20px;margin:4px 0 14px}}
label{{display:block;font-size:12px;margin:10px 0 4px;color:#f0d9ea}}
input{{width:100%;font:inherit;padding:9px 10px;border-radius:8px;border:0}}
button{{margin-top:16px;width:100%;font:inherit;padding:10px;border:0;border-radius:8px;background:#fff;color:{css(PLUM)};
 font-weight:600}}
.error{{background:#ffdede;color:#7a1010;padding:8px 10px;border-radius:8px;font-size:13px}}
.links{{font-size:12px;margin-top:14px;display:flex;justify-content:space-between}}
.links a{{color:#f0d9ea}}
"""


def document(title, body, style=APP_CSS, scripts=""):
    return (f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">'
            f'<meta name="viewport" content="width=device-width, initial-scale=1">'
            f"<title>{escape(title)}</title><style>{style}</style></head>"
            f"<body>{body}{scripts}</body></html>")


def toolbar(name=None):
    right = (f'<span class="who">{escape(name)}</span><a href="/auth/signout">Sign out</a>' if name
             else '<a href="/reminders">Sign in</a>')
    return ('<div class="skyos-toolbar-view"><header class="skyos-toolbar app"><div class="toolbar-view">'
            '<span class="brand">Nimbo</span><nav class="sw-toolbar"><a href="/">Home</a>'
            f'<a href="/reminders">Reminders</a>{right}</nav></div></header></div>')


ATTACHMENTS = [
    ("/files/trip-checklist", "Trip checklist"),
    ("/files/exports/", "Latest export"),
    ("/files/packing-list", "Packing list"),
    ("/files/photos.zip", "Photos (zip)"),
]


def reminders_app(name, reminders):
    open_items = [r for r in reminders if not r["done"]]
    items = "".join(
        f'<li class="item{" done" if r["done"] else ""}" data-id="{r["id"]}">'
        f'<form method="post" action="/reminders/{r["id"]}/toggle">'
        f'<button class="check" aria-label="Complete {escape(r["title"])}">&#10003;</button></form>'
        f'<div><div class="title">{escape(r["title"])}</div>'
        + (f'<div class="notes">{escape(r["notes"])}</div>' if r["notes"] else "") + "</div></li>"
        for r in reminders)
    files = "".join(f'<a href="{href}">{escape(label)}</a>' for href, label in ATTACHMENTS)
    body = (toolbar(name) + '<div class="app-body">'
            '<aside class="sidebar" style="height:100vh"><h2>My Lists</h2><ul class="lists">'
            f'<li class="active">Reminders <span>{len(open_items)}</span></li>'
            f'<li>Completed <span>{len(reminders) - len(open_items)}</span></li></ul>'
            '<div class="sidebar-foot"><a class="export" href="/reminders/export">Export list</a>'
            '<a class="help" href="https://example.org/help" target="_blank" rel="noopener">Help</a>'
            '<a class="feedback" href="mailto:feedback@nimbo.com">Send feedback</a></div></aside>'
            '<main class="pane" style="height:100vh"><h1>Reminders</h1>'
            f'<ul class="items">{items}</ul>'
            f'<section class="attachments"><h2>Attachments</h2>{files}</section>'
            '<form class="composer" id="composer" method="post" action="/reminders/add">'
            '<input id="new-title" name="title" placeholder="New reminder" autocomplete="off" required autofocus>'
            '<div class="editor ck-content" contenteditable="true" data-placeholder="Notes"></div>'
            '<input type="hidden" name="notes"><button id="add" type="submit">Add</button></form>'
            "</main></div>")
    script = ("<script>document.getElementById('composer').addEventListener('submit',function(){"
              "this.elements.notes.value=this.querySelector('.ck-content').innerText.trim();});</script>")
    return document("Reminders", body, scripts=script)


def signed_out_app(idp_domain, service_host):
    popup = f"https://signin.{idp_domain}/popup?service={service_host}"
    frame = f"https://signin.{idp_domain}/frame?service={service_host}"
    body = (toolbar() + '<main class="welcome" style="min-height:100vh"><section class="card">'
            "<h1>Reminders</h1><p>Sign in with your Nimbo ID to see your lists on every device.</p>"
            '<button id="sign-in" type="button" autofocus>Sign in</button>'
            f'<iframe class="idp-frame" title="Nimbo ID" src="{escape(frame)}"></iframe>'
            "</section></main>")
    script = ("<script>document.getElementById('sign-in').addEventListener('click',function(){"
              f"window.open({popup!r},'nimboid','popup,width=460,height=620');}});</script>")
    return document("Reminders", body, scripts=script)


def home(name):
    if name is None:
        body = (toolbar() + '<div class="home"><h1>Nimbo</h1><p>Your reminders, notes and lists in one place.</p>'
                '<a class="open" href="/reminders">Sign in to Reminders</a></div>')
        return document("Nimbo", body)
    body = (toolbar(name) + f'<div class="home"><h1>Welcome back, {escape(name)}</h1>'
            "<p>You are signed in.</p>"
            '<a class="open" href="/reminders">Open Reminders</a></div>')
    # In a browser the sign-in ran in a pop-up: hand the result to the window that opened it and close.
    script = ("<script>if(window.opener&&!window.opener.closed){try{window.opener.location.href='/reminders';"
              "window.close();}catch(e){}}</script>")
    return document("Nimbo", body, scripts=script)


def signin_form(idp_domain, other_idp_domain, service, framed, error=None, email=""):
    target = ' target="_top"' if framed else ""
    problem = f'<p class="error">{escape(error)}</p>' if error else ""
    body = (f'<form method="post" action="https://auth.{idp_domain}/authorize"{target}>'
            f"<h1>Sign in with Nimbo ID</h1>{problem}"
            '<label for="email">Email</label>'
            f'<input id="email" name="email" type="email" value="{escape(email)}" autocomplete="username"'
            f'{"" if framed else " autofocus"}>'
            '<label for="password">Password</label>'
            '<input id="password" name="password" type="password" autocomplete="current-password">'
            f'<input type="hidden" name="service" value="{escape(service)}">'
            '<button id="continue" type="submit">Continue</button>'
            f'<div class="links"><a href="https://account.{idp_domain}/create"{target}>Create a Nimbo ID</a>'
            f'<a href="https://signin.{other_idp_domain}/{"frame" if framed else "popup"}?service='
            f'{escape(service)}">Other region</a></div></form>')
    return document("Sign in - Nimbo ID", body, style=IDP_CSS)


def idp_account_page(idp_domain, path):
    text = ("New Nimbo IDs cannot be created in this preview." if path.startswith("/create")
            else "Manage your Nimbo ID: name, password and devices.")
    body = f'<form><h1>Nimbo ID</h1><p>{escape(text)}</p><div class="links">' \
           f'<a href="https://signin.{idp_domain}/popup">Sign in</a></div></form>'
    return document("Nimbo ID", body, style=IDP_CSS)


def outside_page(path):
    style = (f"body{{margin:0;font-family:{FONT_STACK};background:{css(SAND)};color:#3b3325}}"
             "main{max-width:640px;margin:80px auto;padding:0 24px}")
    body = (f"<main><h1>An outside site</h1><p>This page is not part of the service ({escape(path)}). "
            "A desktop app should open it in the default browser.</p></main>")
    return document("Outside site", body, style=style)


def message(title, text):
    return document(title, f'<div class="home"><h1>{escape(title)}</h1><p>{escape(text)}</p>'
                           '<a class="open" href="/reminders">Back to Reminders</a></div>')
