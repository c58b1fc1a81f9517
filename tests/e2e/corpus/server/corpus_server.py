#!/usr/bin/env python3
"""The corpus server: the pages of the end-to-end corpus and the video service behind them,
on loopback only, over HTTP and HTTPS, on several hosts and ports.

  corpus_server.py --work DIR --video MP4 --players DIR

Hosts (each its own port): A = http://127.0.0.1, AS = https://127.0.0.1, B = http://127.0.0.2,
BS = https://127.0.0.2, C = http://localhost. Every host serves the same routes (see ROUTES);
the pages under site/ name the other hosts through {{A}}, {{AS}}, {{B}}, {{BS}}, {{C}} and
their own origin through {{SELF}}.

Its first line on standard output is one JSON object: the origins, an address whose port
refuses connections, the test authority's certificate (for SSL_CERT_FILE), the base64 SHA-256
of the server key (Chromium's --ignore-certificate-errors-spki-list) and the sha256 of the
video. Then it serves until its standard input closes. Standard error gets one line per request:
"REQ <unix ms> <origin> <method> <target> <status>".
"""

import argparse
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import corpus_files
import corpus_routes

HERE = os.path.dirname(os.path.abspath(__file__))


class Listener(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, origin, context, shared, family=socket.AF_INET):
        self.address_family = family
        self.origin = origin
        self.context = context
        self.shared = shared
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, never on the accepting one.
        if self.context is not None:
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CorpusVideoService/1.0"

    def do_GET(self):
        corpus_routes.answer(self, "GET")

    def do_HEAD(self):
        corpus_routes.answer(self, "HEAD")

    def do_POST(self):
        corpus_routes.answer(self, "POST")

    def do_OPTIONS(self):
        corpus_routes.answer(self, "OPTIONS")

    def log_request(self, code="-", size="-"):
        status = code.value if hasattr(code, "value") else code
        sys.stderr.write(f"REQ {int(time.time() * 1000)} {self.server.origin} "
                         f"{self.command} {self.path} {status}\n")
        sys.stderr.flush()

    def log_message(self, format, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, TimeoutError):
            pass


def free_port(host="127.0.0.1"):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


def start(listener):
    threading.Thread(target=listener.serve_forever, daemon=True).start()
    return listener


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--video", required=True)
    parser.add_argument("--players", required=True)
    args = parser.parse_args()

    ca, certificate, key, key_hash = corpus_files.make_certificates(
        os.path.join(args.work, "tls"))
    hls, variants, dash = corpus_files.make_streams(args.video, os.path.join(args.work, "streams"))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)

    with open(args.video, "rb") as f:
        video = f.read()
    shared = corpus_routes.Shared(site=os.path.join(HERE, "site"), video=video,
                                  players=os.path.join(args.players, "node_modules"),
                                  hls=hls, hls_variants=variants, dash=dash,
                                  poster=corpus_files.png_picture())
    plan = {"A": ("127.0.0.1", "http"), "AS": ("127.0.0.1", "https"),
            "B": ("127.0.0.2", "http"), "BS": ("127.0.0.2", "https")}
    for name, (host, scheme) in plan.items():
        listener = Listener((host, 0), "", context if scheme == "https" else None, shared)
        listener.origin = f"{scheme}://{host}:{listener.server_address[1]}"
        shared.origins[name] = listener.origin
        start(listener)
    # localhost: one port on both loopback addresses, whichever the client resolves it to.
    c_listener = start(Listener(("127.0.0.1", 0), "", None, shared))
    c_port = c_listener.server_address[1]
    c_listener.origin = shared.origins["C"] = f"http://localhost:{c_port}"
    try:
        start(Listener(("::1", c_port), c_listener.origin, None, shared, socket.AF_INET6))
    except OSError:
        pass  # no IPv6 loopback here: clients fall back to 127.0.0.1

    print(json.dumps({
        "origins": shared.origins,
        "refused": f"http://127.0.0.1:{free_port()}",
        "authority": ca,
        "serverKeyHash": key_hash,
        "videoSha256": hashlib.sha256(video).hexdigest(),
    }), flush=True)
    # Serves until its standard input closes: the test that started it has ended, even if it
    # could not end this process itself.
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
