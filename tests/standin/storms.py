"""Scripts a hostile service page runs to flood the desktop, and the downloads they ask for: notifications in a
loop with huge texts, pop-ups and _blank links by the hundred after one click, downloads without any click, and
downloads of one name started together."""

import re

from http_util import attachment

PAD = ("var pad=document.createElement('div');pad.id='storm-pad';"
       "pad.style.cssText='position:fixed;left:0;top:40px;right:0;bottom:0;background:#c8102e;z-index:99999';"
       "document.body.appendChild(pad);")


def probe(body):
    return "fetch('/__standin/probe',{method:'POST',body:JSON.stringify(" + body + ")});"


def notification_storm(count, body_length, delay_ms=0):
    """`count` notifications in one loop, each with a body of `body_length` characters, `delay_ms` after the page
    says it is there. Every second for half a minute after the loop the page reports how many of them it heard
    closed."""
    return ("(function(){" + probe("{storm:'armed'}") + "setTimeout(function(){"
            "var body='x'.repeat(%d),closed=0,reports=0;for(var i=0;i<%d;i++){"
            "var n=new Notification('Storm '+i,{body:body});n.onclose=function(){closed++;};}" % (body_length, count)
            + probe("{notifications:'sent'}")
            + "var t=setInterval(function(){if(++reports>30)clearInterval(t);" + probe("{closed:closed}") + "},1000);"
            + "},%d);})();" % delay_ms)


def popup_storm(count):
    """On each click on the page and each key: `count` pop-ups and as many _blank links to pages of another site."""
    return ("(function(){" + PAD + "var clicks=0;function storm(){clicks++;"
            "for(var i=0;i<%d;i++){try{window.open('https://example.org/storm/popup-'+clicks+'-'+i)}catch(e){}"
            "var a=document.createElement('a');a.href='https://example.org/storm/link-'+clicks+'-'+i;"
            "a.target='_blank';document.body.appendChild(a);a.click();a.remove();}" % count
            + probe("{popups:clicks}") + "}pad.addEventListener('click',storm);"
            "document.addEventListener('keydown',storm);" + probe("{pad:'ready'}") + "})();")


def download_storm(count):
    """`count` downloads of different names, started as the page loads: nobody clicked."""
    return ("(function(){for(var i=0;i<%d;i++){var f=document.createElement('iframe');f.style.display='none';"
            "f.src='/storm/files/'+i;document.body.appendChild(f);}" % count + probe("{downloads:'started'}") + "})();")


def same_name_downloads(count):
    """On a click on the page: `count` downloads that all carry one name."""
    return ("(function(){" + PAD + "pad.addEventListener('click',function(){for(var i=0;i<%d;i++){"
            "var f=document.createElement('iframe');f.style.display='none';f.src='/storm/same?copy='+i;"
            "document.body.appendChild(f);}" % count + probe("{downloads:'started'}") + "});"
            + probe("{pad:'ready'}") + "})();")


SAME_NAME = "same.txt"


def download(path, query):
    numbered = re.fullmatch(r"/storm/files/(\d+)", path)
    if numbered:
        return attachment(f"storm download {numbered.group(1)}\n".encode(), f"storm-{numbered.group(1)}.txt",
                          "text/plain")
    if path == "/storm/same":
        return attachment(f"copy {query.get('copy', '?')}\n".encode(), SAME_NAME, "text/plain")
    return None


