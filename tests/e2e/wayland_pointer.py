"""A pointer for the headless compositor: a minimal Wayland client, speaking the wire protocol itself, that creates
a wlroots virtual pointer (zwlr_virtual_pointer_manager_v1) and moves and clicks it. The compositor treats it as a
real mouse: clients get pointer events with serials they can use, as they would from a user."""

import os
import socket
import struct
import time

BTN_LEFT = 0x110
DISPLAY_ID, REGISTRY_ID = 1, 2


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


class VirtualPointer:
    def __init__(self, socket_path, width, height):
        self.width, self.height = width, height
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.connect(socket_path)
        self._buffer = b""
        self._next_id = 3
        self._send(DISPLAY_ID, 1, struct.pack("<I", REGISTRY_ID))  # wl_display.get_registry
        globals_ = self._roundtrip_globals()
        name, version = globals_.get("zwlr_virtual_pointer_manager_v1", (None, 0))
        if name is None:
            raise RuntimeError("the compositor offers no virtual pointer")
        manager = self._bind(name, "zwlr_virtual_pointer_manager_v1", min(version, 1))
        self._pointer = self._new_id()
        # create_virtual_pointer(seat: null, id): the compositor's default seat.
        self._send(manager, 0, struct.pack("<II", 0, self._pointer))
        self._sync()

    def _new_id(self):
        self._next_id += 1
        return self._next_id - 1

    def _send(self, obj, opcode, payload=b""):
        self._sock.sendall(struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload)

    def _bind(self, name, interface, version):
        new = self._new_id()
        self._send(REGISTRY_ID, 0, struct.pack("<I", name) + _string(interface) + struct.pack("<II", version, new))
        return new

    def _events(self):
        """Reads until at least one whole message is there; yields (object, opcode, payload)."""
        while True:
            while len(self._buffer) >= 8:
                obj, word = struct.unpack_from("<II", self._buffer)
                size = word >> 16
                if len(self._buffer) < size:
                    break
                payload, self._buffer = self._buffer[8:size], self._buffer[size:]
                if obj == DISPLAY_ID and word & 0xFFFF == 0:  # wl_display.error
                    code = struct.unpack_from("<II", payload)[1]
                    message = payload[12:].split(b"\0")[0].decode(errors="replace")
                    raise RuntimeError(f"wayland error {code}: {message}")
                yield obj, word & 0xFFFF, payload
            chunk = self._sock.recv(65536)
            if not chunk:
                raise RuntimeError("the compositor closed the connection")
            self._buffer += chunk

    def _sync(self):
        callback = self._new_id()
        self._send(DISPLAY_ID, 0, struct.pack("<I", callback))  # wl_display.sync
        for obj, _opcode, _payload in self._events():
            if obj == callback:
                return

    def _roundtrip_globals(self):
        found = {}
        callback = self._new_id()
        self._send(DISPLAY_ID, 0, struct.pack("<I", callback))
        for obj, opcode, payload in self._events():
            if obj == callback:
                return found
            if obj == REGISTRY_ID and opcode == 0:  # wl_registry.global(name, interface, version)
                name, length = struct.unpack_from("<II", payload)
                interface = payload[8:8 + length - 1].decode()
                version = struct.unpack_from("<I", payload, 8 + length + (-length % 4))[0]
                found[interface] = (name, version)

    def _stamp(self):
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move_to(self, x, y):
        # motion_absolute(time, x, y, x_extent, y_extent), then frame
        self._send(self._pointer, 1, struct.pack("<IIIII", self._stamp(), x, y, self.width, self.height))
        self._send(self._pointer, 4)
        self._sync()

    def button(self, pressed, button=BTN_LEFT):
        self._send(self._pointer, 2, struct.pack("<III", self._stamp(), button, 1 if pressed else 0))
        self._send(self._pointer, 4)
        self._sync()

    def click(self, x, y):
        self.move_to(x, y)
        self.button(True)
        self.button(False)

    def close(self):
        try:
            self._send(self._pointer, 8)  # destroy
            self._sync()
        except (OSError, RuntimeError):
            pass
        self._sock.close()


if __name__ == "__main__":
    pointer = VirtualPointer(os.environ["WAYLAND_DISPLAY"], 1280, 800)
    pointer.click(640, 400)
    pointer.close()
