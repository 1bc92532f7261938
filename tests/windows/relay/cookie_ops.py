"""The cookie manager's calls on the engine's jar: the protocol's Network and Storage cookie commands."""


class CookieOps:
    async def op_getCookies(self, message):
        uri = message.get("uri")
        if uri:
            result = await self.call("Network.getCookies", {"urls": [uri]})
        else:
            result = await self.call("Storage.getCookies", session=False)
        return {"cookies": result["cookies"]}

    async def op_setCookie(self, message):
        result = await self.call("Network.setCookie", message["cookie"])
        if not result.get("success", True):
            self.log(f"cookie {message['cookie'].get('name')} refused by the engine")

    async def op_deleteCookies(self, message):
        params = {k: message[k] for k in ("name", "url", "domain", "path") if k in message}
        await self.call("Network.deleteCookies", params)
        if "domain" in params and not params["domain"].startswith("."):
            # A host-only cookie is matched by the host's URL rather than the domain attribute.
            await self.call("Network.deleteCookies", {"name": params["name"], "url": "https://" + params["domain"]
                                                      + params.get("path", "/")})

    async def op_clearBrowsingData(self, message):
        if message.get("cookies"):
            await self.call("Network.clearBrowserCookies")
        await self.call("Network.clearBrowserCache")
        return {}

    async def op_clearCookies(self, message):
        await self.call("Network.clearBrowserCookies")
