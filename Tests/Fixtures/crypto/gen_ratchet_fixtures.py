#!/usr/bin/env python3
"""Writes the session, ratchet and envelope fixtures of the crypto tests.

An implementation of its own, on Debian's python3-cryptography, of the session
agreement, the double ratchet (header encoding, root and chain steps, AES-GCM
with the header as associated data) and the direct-message envelope. Keys and
nonces are fixed, so the output never changes; the C++ tests open what this
script sealed and reproduce it byte for byte with the same random bytes.

Output: ratchet_session.hex beside this script, one "name=hex" per line.
Texts are the hex of their UTF-8 bytes, integers the hex of their decimal text.

Run: python3 Tests/Fixtures/crypto/gen_ratchet_fixtures.py
"""

import base64
import hashlib
import hmac
import json
import os
import struct

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

SESSION_LABEL = b"plimo.x3dh.v1"
RATCHET_LABEL = b"plimo.ratchet.v1"
RAW = dict(encoding=serialization.Encoding.Raw, format=serialization.PublicFormat.Raw)


def fixed(name, size=32):
    """Fixed bytes that look random: SHA-256 of a name, cut to size."""
    return hashlib.sha256(b"plimo fixture " + name.encode()).digest()[:size]


def x25519_pub(priv):
    return X25519PrivateKey.from_private_bytes(priv).public_key().public_bytes(**RAW)


def dh(priv, pub):
    return X25519PrivateKey.from_private_bytes(priv).exchange(X25519PublicKey.from_public_bytes(pub))


def hkdf(ikm, salt, info, length):
    return HKDF(algorithm=hashes.SHA256(), length=length, salt=salt, info=info).derive(ikm)


def session_root(dh1, dh2, dh3=b""):
    return hkdf(dh1 + dh2 + dh3, bytes(32), SESSION_LABEL, 32)


def kdf_rk(root, dh_out):
    out = hkdf(dh_out, root, RATCHET_LABEL, 64)
    return out[:32], out[32:]


def kdf_ck(chain):
    return (hmac.new(chain, b"\x02", hashlib.sha256).digest(),
            hmac.new(chain, b"\x01", hashlib.sha256).digest())


def header_bytes(dh_pub, pn, mn):
    assert len(dh_pub) == 32
    return dh_pub + struct.pack(">II", pn & 0xFFFFFFFF, mn & 0xFFFFFFFF)


class Ratchet:
    """Just enough of one side of a session for in-order messages."""

    def __init__(self, root, self_priv, remote_pub=None, send_chain=None):
        self.root, self.self_priv, self.remote_pub = root, self_priv, remote_pub
        self.send_chain, self.recv_chain = send_chain, None
        self.n_send = self.n_recv = self.pn = 0

    @classmethod
    def initiator(cls, root, remote_spk_pub, ratchet_priv):
        root, send_chain = kdf_rk(root, dh(ratchet_priv, remote_spk_pub))
        return cls(root, ratchet_priv, remote_spk_pub, send_chain)

    @property
    def self_pub(self):
        return x25519_pub(self.self_priv)

    def encrypt(self, plaintext, nonce):
        self.send_chain, message_key = kdf_ck(self.send_chain)
        mn = self.n_send
        self.n_send += 1
        header = header_bytes(self.self_pub, self.pn, mn)
        return header, AESGCM(message_key).encrypt(nonce, plaintext, header)

    def decrypt(self, header, nonce, ciphertext, new_ratchet_priv=None):
        dh_pub = header[:32]
        pn, mn = struct.unpack(">II", header[32:])
        if dh_pub != self.remote_pub:
            assert self.recv_chain is None or self.n_recv == pn, "no skipping in these fixtures"
            self.pn, self.n_send, self.n_recv, self.remote_pub = self.n_send, 0, 0, dh_pub
            self.root, self.recv_chain = kdf_rk(self.root, dh(self.self_priv, dh_pub))
            self.self_priv = new_ratchet_priv
            self.root, self.send_chain = kdf_rk(self.root, dh(self.self_priv, dh_pub))
        assert mn == self.n_recv, "no skipping in these fixtures"
        self.recv_chain, message_key = kdf_ck(self.recv_chain)
        self.n_recv += 1
        return AESGCM(message_key).decrypt(nonce, ciphertext, header)


def b64(data):
    return base64.b64encode(data).decode()


def envelope(kind, nonce, ciphertext, header, ek_pub=None, spk_id=None, ssp=None):
    pn, mn = struct.unpack(">II", header[32:])
    obj = {"v": 2, "t": kind, "n": b64(nonce), "ct": b64(ciphertext), "dh": b64(header[:32]), "pn": pn, "mn": mn}
    if kind == "init":
        obj.update({"ek": b64(ek_pub), "spk": spk_id, "ssp": b64(ssp)})
    return json.dumps(obj, sort_keys=True, separators=(",", ":")).encode()


def main():
    out = {}

    def put(name, value):
        out[name] = value if isinstance(value, bytes) else str(value).encode()

    # Long-term keys of both devices and Bob's signed bundle.
    alice_spk_priv, alice_ek_priv = fixed("alice spk"), fixed("alice ek")
    bob_spk_priv, bob_opk_priv = fixed("bob spk"), fixed("bob opk")
    bob_identity = Ed25519PrivateKey.from_private_bytes(fixed("bob identity"))
    alice_spk_pub, alice_ek_pub = x25519_pub(alice_spk_priv), x25519_pub(alice_ek_priv)
    bob_spk_pub, bob_opk_pub = x25519_pub(bob_spk_priv), x25519_pub(bob_opk_priv)
    for name, value in [("alice_spk_priv", alice_spk_priv), ("alice_spk_pub", alice_spk_pub),
                        ("alice_ek_priv", alice_ek_priv), ("alice_ek_pub", alice_ek_pub),
                        ("bob_spk_priv", bob_spk_priv), ("bob_spk_pub", bob_spk_pub),
                        ("bob_opk_priv", bob_opk_priv), ("bob_opk_pub", bob_opk_pub),
                        ("bob_identity_pub", bob_identity.public_key().public_bytes(**RAW)),
                        ("bob_spk_signature", bob_identity.sign(bob_spk_pub))]:
        put(name, value)

    # Session agreement, as the initiator computes it.
    dh1, dh2 = dh(alice_spk_priv, bob_spk_pub), dh(alice_ek_priv, bob_spk_pub)
    root = session_root(dh1, dh2)
    put("root_key", root)
    put("root_key_with_opk", session_root(dh1, dh2, dh(alice_ek_priv, bob_opk_pub)))

    # The random bytes each side draws, in the order it draws them.
    alice_ratchet_priv, bob_ratchet_priv = fixed("alice ratchet 1"), fixed("bob ratchet 1")
    nonces = [fixed("nonce %d" % i, 12) for i in range(3)]
    put("alice_ratchet_priv", alice_ratchet_priv)
    put("bob_ratchet_priv", bob_ratchet_priv)
    for i, nonce in enumerate(nonces):
        put("nonce_%d" % i, nonce)

    plaintexts = [b'{"body":"hi","cid":"c1","kind":"text","v":2}',
                  "второе сообщение / second".encode(),
                  b""]
    spk_id = 7
    put("spk_id", spk_id)

    # Alice opens the session and sends two messages; Bob answers once.
    alice = Ratchet.initiator(root, bob_spk_pub, alice_ratchet_priv)
    bob = Ratchet(root, bob_spk_priv)
    h0, c0 = alice.encrypt(plaintexts[0], nonces[0])
    h1, c1 = alice.encrypt(plaintexts[1], nonces[1])
    assert bob.decrypt(h0, nonces[0], c0, bob_ratchet_priv) == plaintexts[0]
    assert bob.decrypt(h1, nonces[1], c1) == plaintexts[1]
    h2, c2 = bob.encrypt(plaintexts[2], nonces[2])
    assert alice.decrypt(h2, nonces[2], c2, fixed("alice ratchet 2")) == plaintexts[2]

    messages = [(h0, c0, envelope("init", nonces[0], c0, h0, alice_ek_pub, spk_id, alice_spk_pub)),
                (h1, c1, envelope("data", nonces[1], c1, h1)),
                (h2, c2, envelope("data", nonces[2], c2, h2))]
    for i, (header, ciphertext, env) in enumerate(messages):
        put("plaintext_%d" % i, plaintexts[i])
        put("header_%d" % i, header)
        put("ciphertext_%d" % i, ciphertext)
        put("envelope_%d" % i, env)

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ratchet_session.hex")
    with open(path, "w") as f:
        f.write("# Alice opens a session with Bob, sends two messages, Bob answers once.\n")
        f.write("# Generated by gen_ratchet_fixtures.py; do not edit by hand.\n")
        for name, value in out.items():
            f.write("%s=%s\n" % (name, value.hex()))


if __name__ == "__main__":
    main()
