#!/usr/bin/env python3
"""Writes vectors.json: independent answers for the pairing, tunnel and dot-code
constructions, computed with Python's hashlib/hmac and cryptography-free code.
Run at development time; the tests read the committed output."""
import hashlib, hmac, json, math, struct

SALT, PAIR_ID, HOST, APP = b"vorn-pair-v1", b"vorn-pair-id", b"vorn-mac-prf1", b"vorn-app-prf1"
TUN_HELLO, TUN_ANSWER, DEVKEY = "vorn-hello-1", "vorn-answer", "vorn-devkey-v1"
ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"

def hkdf(ikm, salt, info, n):
    prk = hmac.new(salt, ikm, hashlib.sha256).digest()
    out, t, i = b"", b"", 1
    while len(out) < n:
        t = hmac.new(prk, t + info + bytes([i]), hashlib.sha256).digest()
        out += t
        i += 1
    return out[:n]

def key(value):
    return hkdf(struct.pack(">Q", value), SALT, b"key", 32)

def labelled(value, label, parts):
    msg = label + b"".join(struct.pack(">I", len(p)) + p for p in parts)
    return hmac.new(key(value), msg, hashlib.sha256).digest()

def code(value):
    chars = "".join(ALPHABET[(value >> (45 - 5 * k)) & 31] for k in range(10))
    return chars[:4] + "-" + chars[4:8] + "-" + chars[8:]

def crc24(value):
    crc = 0xB704CE
    for b in value.to_bytes(6, "big"):
        crc ^= b << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc & 0xFFFFFF

def layout():
    anchors = [(0.62 * math.cos(math.pi / 4 + k * math.pi / 2), 0.62 * math.sin(math.pi / 4 + k * math.pi / 2)) for k in range(4)]
    state, mask = 0x3A7E52C9, (1 << 64) - 1
    out, candidates = [], 0
    while len(out) < 72:
        state = (state * 6364136223846793005 + 1442695040888963407) & mask
        s1 = state
        state = (state * 6364136223846793005 + 1442695040888963407) & mask
        s2 = state
        candidates += 1
        r = math.sqrt((s1 >> 11) / 2**53)
        th = 2 * math.pi * (s2 >> 11) / 2**53
        p = (r * math.cos(th), r * math.sin(th))
        d = lambda a, b: math.sqrt((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2)
        if r < 0.1 or any(d(p, a) < 0.183 for a in anchors) or any(d(p, q) < 0.16 for q in out):
            continue
        out.append(p)
    return candidates, out

pairing = []
for value, app_nonce, mac_nonce, fp in [
    (0x0000_0000_0000, bytes(16), bytes(range(16)), "AB" * 32),
    (0xFFFF_FFFF_FFFF, bytes(range(16, 32)), bytes([0xFF] * 16), "0123456789abcdef" * 4),
    (0x1234_5678_9ABC, b"device-nonce-16b", b"mac---nonce--16b", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
]:
    pairing.append({
        "value": value, "code": code(value),
        "pairId": labelled(value, PAIR_ID, [])[:4].hex(),
        "appNonce": app_nonce.hex(), "macNonce": mac_nonce.hex(), "fingerprint": fp,
        "macProof": labelled(value, HOST, [app_nonce, mac_nonce, fp.lower().encode()]).hex(),
        "appProof": labelled(value, APP, [app_nonce, mac_nonce, fp.lower().encode()]).hex(),
    })

def sign(token, parts):
    return hmac.new(token.encode(), "|".join(parts).encode(), hashlib.sha256).hexdigest()

tunnel = [
    {"token": "secret-token", "macNode": "a" * 64, "clientId": "b" * 64, "nonce": "n0nce",
     "hello": sign("secret-token", [TUN_HELLO, "a" * 64, "b" * 64]),
     "mac": sign("secret-token", [TUN_ANSWER, "n0nce", "b" * 64])},
    {"token": "t\u00f6ken with \u00fcnicode and a key longer than the sixty-four byte block of sha-256 hmac!!",
     "macNode": "node", "clientId": "client", "nonce": "",
     "hello": sign("t\u00f6ken with \u00fcnicode and a key longer than the sixty-four byte block of sha-256 hmac!!", [TUN_HELLO, "node", "client"]),
     "mac": sign("t\u00f6ken with \u00fcnicode and a key longer than the sixty-four byte block of sha-256 hmac!!", [TUN_ANSWER, "", "client"])},
]

candidates, positions = layout()
crc = [{"value": v, "crc": crc24(v)} for v in (0, 1, 0xFFFFFFFFFFFF, 0x123456789ABC, 0x800000000000)]

json.dump({
    "pairing": pairing,
    "tunnel": tunnel,
    "deviceKeyMessage": {"fingerprint": "ABCDEF", "challenge": "Cc", "message": DEVKEY + "|abcdef|Cc"},
    "pairingProof": [{"text": t, "digest": hashlib.sha256(t.encode()).hexdigest()} for t in ("", "token", "t\u00f6ken")],
    "crc24": crc,
    "layout": {"candidates": candidates, "positions": [[x, y] for x, y in positions]},
}, open("vectors.json", "w"), indent=1)
