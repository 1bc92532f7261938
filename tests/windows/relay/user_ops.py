"""What a test asks of the relay: real pointer and key input into the page (the protocol's input events are
trusted, as a user's are), and reading the page and the engine's state."""

import json


class UserOps:
    async def op_click(self, message):
        """A real pointer click at the middle of the first element the selector finds in the main frame."""
        where, error = await self.evaluate(
            "(() => { const e = document.querySelector(" + json.dumps(message["selector"]) + ");"
            " if (!e) return null; const r = e.getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        if not where:
            return {"error": error or "no such element"}
        x, y = where
        for kind, buttons in (("mouseMoved", 0), ("mousePressed", 1), ("mouseReleased", 0)):
            await self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left"
                                                         if kind != "mouseMoved" else "none",
                                                         "buttons": buttons, "clickCount": 1})
        return {"x": x, "y": y}

    async def op_key(self, message):
        """A real key press on whatever has the focus: Enter, Tab."""
        codes = {"Enter": (13, "\r"), "Tab": (9, None)}
        code, text = codes[message["key"]]
        down = {"type": "keyDown" if text else "rawKeyDown", "key": message["key"], "code": message["key"],
                "windowsVirtualKeyCode": code}
        if text:
            down["text"] = text
        await self.call("Input.dispatchKeyEvent", down)
        await self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": message["key"], "code": message["key"],
                                                   "windowsVirtualKeyCode": code})
        return {}

    async def op_type(self, message):
        """Text typed into the focused field, as an input method commits it."""
        await self.call("Input.insertText", {"text": message["text"]})
        return {}

    async def op_evaluate(self, message):
        value, error = await self.evaluate(message["expression"])
        return {"value": value, "error": error}

    async def op_state(self, message):
        return {"url": self.url, "title": self.title, "webview": self.webview is not None,
                "documents": self.documents}
