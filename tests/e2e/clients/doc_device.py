#!/usr/bin/python3
"""A device written from docs/wire.md alone, with stock libraries (Debian's
python3-websockets and python3-cryptography): it checks the host's
certificate against the pairing link's fp, says hello with a device key,
proves the key, opens a tab, takes its pictures and acknowledges each video
frame, sends input and closes. Each step prints one line, "ok: ..." or
"FAIL: ..."; the messages the host sent print as "got: <json>". The exit code
is 0 when no step failed.

    doc_device.py LINK [--proof good|bad] [--frames N]
"""
import argparse
import asyncio
import hashlib
import json
import ssl
import struct
import sys
import time
import urllib.parse

import websockets
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

failures = []


def ok(what):
    print("ok: " + what, flush=True)


def fail(what):
    failures.append(what)
    print("FAIL: " + what, flush=True)


def check(cond, what):
    (ok if cond else fail)(what)
    return cond


def parse_link(link):
    parsed = urllib.parse.urlparse(link)
    q = {k: v[0] for k, v in urllib.parse.parse_qs(parsed.query).items()}
    return q["host"], int(q["port"]), q["token"], q["fp"]


class Link:
    def __init__(self, ws):
        self.ws = ws
        self.texts = []   # every JSON message, in order
        self.frames = []  # every binary message, in order

    async def next(self, timeout=10):
        m = await asyncio.wait_for(self.ws.recv(), timeout)
        if isinstance(m, bytes):
            self.frames.append(m)
        else:
            o = json.loads(m)
            self.texts.append(o)
            print("got: " + json.dumps(o, ensure_ascii=False)[:2000], flush=True)
        return m

    async def until(self, pred, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            m = await self.next(max(0.05, end - time.monotonic()))
            if pred(m):
                return m
        raise asyncio.TimeoutError()

    async def typed(self, t, timeout=10):
        m = await self.until(lambda m: isinstance(m, str) and json.loads(m).get("type") == t, timeout)
        return json.loads(m)

    async def send(self, o):
        await self.ws.send(json.dumps(o))


def header(frame):
    """The 4-byte header: marker, tab byte, kind, flags."""
    return frame[0], frame[1], frame[2], frame[3]


def parameter_sets(payload):
    """videoConfig: a count, then per set its 2-byte length and its bytes."""
    n = payload[0]
    pos, sets = 1, []
    for _ in range(n):
        (length,) = struct.unpack(">H", payload[pos:pos + 2])
        pos += 2
        sets.append(payload[pos:pos + length])
        pos += length
    return sets, pos == len(payload)


def nal_units(picture):
    units, pos = [], 0
    while pos + 4 <= len(picture):
        (length,) = struct.unpack(">I", picture[pos:pos + 4])
        pos += 4
        units.append(picture[pos:pos + length])
        pos += length
    return units, pos == len(picture)


async def run(args):
    host, port, token, fp = parse_link(args.link)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    # Self-signed: no chain to check; the certificate itself is held against fp below.
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    async with websockets.connect("wss://%s:%d/" % (host, port), ssl=context, max_size=None,
                                  open_timeout=10) as ws:
        der = ws.transport.get_extra_info("ssl_object").getpeercert(binary_form=True)
        check(hashlib.sha256(der).hexdigest() == fp, "the certificate's SHA-256 is the link's fp")
        check(not ws.response_headers.get("Sec-WebSocket-Extensions"),
              "the host declined compression (no extension in its answer)")
        link = Link(ws)

        key = Ed25519PrivateKey.generate()
        client_id = key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw).hex()
        device_id = "doc-device-" + client_id[:16]
        await link.send({"type": "hello", "token": token, "protocol": 3, "device": "Doc device",
                         "deviceId": device_id, "clientId": client_id,
                         "screenWidth": 1206, "screenHeight": 2450})
        auth = await link.typed("auth_ok")
        print("auth_ok: " + json.dumps(auth), flush=True)
        check(isinstance(auth.get("name"), str) and isinstance(auth.get("agent"), bool),
              "auth_ok has the Mac's name and whether the assistant is there")
        challenge = auth.get("challenge")
        if not check(isinstance(challenge, str) and len(challenge) == 64, "auth_ok carries a challenge"):
            return

        # The hello's unasked messages include lock_state and then tabs; after them, the next
        # lock_state answers the proof.
        await link.typed("tabs")
        # The proof: the Ed25519 signature of "vorn-devkey-v1|<fp>|<challenge>", hex, in "signature".
        signed = ("vorn-devkey-v1|" + fp.lower() + "|" + challenge).encode("utf-8")
        if args.proof == "bad":
            signed = ("vorn-devkey-v1|" + fp.lower() + "|" + "0" * 64).encode("utf-8")
        proof_at = len(link.texts)
        await link.send({"type": "device_proof", "signature": key.sign(signed).hex()})
        await link.send({"type": "viewer_info", "codecs": ["h264"], "maxFps": 30})

        await link.send({"type": "list_windows"})
        windows = await link.typed("windows")
        answered = any(t.get("type") == "lock_state" for t in link.texts[proof_at:])
        if args.proof == "good":
            check(answered, "the proof was answered with lock_state")
        else:
            check(not answered, "a proof that does not verify gets no answer")
        items = windows.get("items", [])
        if not check(len(items) > 0 and all(k in items[0] for k in ("id", "app", "title", "width", "height")),
                     "windows lists the Mac's windows with id, app, title and size"):
            return
        window = items[0]
        await link.send({"type": "tab", "action": "open", "windowId": window["id"],
                         "width": 1206, "height": 2450})
        tabs = await link.until(lambda m: isinstance(m, str) and json.loads(m).get("type") == "tabs"
                                and any(t.get("windowId") == window["id"] for t in json.loads(m).get("items", [])),
                                20)
        tabs = json.loads(tabs)
        tab = next(t for t in tabs["items"] if t.get("windowId") == window["id"])
        check(isinstance(tabs.get("active"), int), "tabs has the active tab's id at the top")
        check(tabs.get("active") == tab["id"], "the opened tab is the active one")
        check(all(k in tab for k in ("id", "windowId", "app", "title", "width", "height", "scale", "zoom")),
              "each tab item has id, windowId, app, title, width, height, scale and zoom")
        check(window["id"] in tabs.get("mirrored", []), "mirrored lists the window ids shown as tabs")
        check(isinstance(tabs.get("rodazi"), list), "rodazi lists the window ids the assistant holds")

        # Pictures: a videoConfig before each keyframe, a video frame for every picture, each
        # acknowledged. They come when the window changes: a still window's pictures stop.
        tally = {"videos": 0, "keyframes": 0, "configs": 0, "config": None}

        async def pictures(quiet, limit):
            """Takes the tab's frames until none came for `quiet` seconds; the video frames taken."""
            taken = 0
            end = time.monotonic() + limit
            while time.monotonic() < end:
                try:
                    m = await link.next(min(quiet, max(0.05, end - time.monotonic())))
                except asyncio.TimeoutError:
                    return taken
                if not isinstance(m, bytes):
                    continue
                marker, tab_byte, kind, flags = header(m)
                if marker != 0xE5 or tab_byte != tab["id"] % 256:
                    continue
                if kind == 3:
                    sets, whole = parameter_sets(m[4:])
                    if not (whole and len(sets) >= 2 and not (flags & 2)):
                        fail("videoConfig: a count, then length and bytes per set")
                    tally["config"] = sets
                    tally["configs"] += 1
                elif kind == 2:
                    seq, sent, rtt = struct.unpack(">HIH", m[4:12])
                    units, whole = nal_units(m[12:])
                    if not whole or not units:
                        fail("a video frame's picture is NAL units after 4-byte lengths")
                    if flags & 1:
                        tally["keyframes"] += 1
                        if tally["config"] is None:
                            fail("a keyframe came without a videoConfig before it")
                    await link.send({"type": "ack", "seq": seq, "sent": sent})
                    tally["videos"] += 1
                    taken += 1
            fail("the pictures of a still window did not stop within %d s" % limit)
            return taken

        first = await pictures(3, 30)
        print("pictures of the opened tab: %d (%d keyframes, %d videoConfig)"
              % (first, tally["keyframes"], tally["configs"]), flush=True)
        check(first >= args.frames, "%d video frames came and were acknowledged" % first)
        check(tally["keyframes"] >= 1 and tally["configs"] >= 1,
              "the first picture is a keyframe after its videoConfig")
        check(tally["configs"] >= 1 and not [f for f in failures if f.startswith("videoConfig")],
              "videoConfig: a count, then length and bytes per set")
        # The window changes (typed into): pictures come again, then stop again.
        await link.send({"type": "input", "kind": "text", "text": "typed from the doc"})
        again = await pictures(3, 30)
        print("pictures after typing: %d" % again, flush=True)
        check(again >= 1, "a change in the window brings pictures again")

        # Input, each kind with the fields the doc gives it.
        for event in ({"kind": "tap", "x": 0.5, "y": 0.5},
                      {"kind": "move", "x": 0.4, "y": 0.4},
                      {"kind": "scroll", "x": 0.5, "y": 0.5, "dx": 0, "dy": -40},
                      {"kind": "drag", "x": 0.3, "y": 0.3, "phase": "began"},
                      {"kind": "drag", "x": 0.35, "y": 0.3, "phase": "moved"},
                      {"kind": "drag", "x": 0.4, "y": 0.3, "phase": "ended"},
                      {"kind": "zoom", "x": 0.5, "y": 0.5, "delta": 0.1, "phase": "began"},
                      {"kind": "zoom", "x": 0.5, "y": 0.5, "delta": 0.0, "phase": "ended"},
                      {"kind": "text", "text": "hi"},
                      {"kind": "key", "key": "return"},
                      {"kind": "key", "key": "a", "modifiers": ["command"]}):
            await link.send(dict({"type": "input"}, **event))
        await link.send({"type": "list_windows"})
        await link.typed("windows")
        refusals = [t for t in link.texts if t.get("type") == "error"]
        check(not refusals, "the host took every message without an error")
        await ws.close()
        ok("closed")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("link")
    p.add_argument("--proof", choices=("good", "bad"), default="good")
    p.add_argument("--frames", type=int, default=1)
    args = p.parse_args()
    try:
        asyncio.run(run(args))
    except Exception as e:  # a step that could not finish
        fail("%s: %s" % (type(e).__name__, e))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
