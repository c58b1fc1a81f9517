"""The routes of the corpus server: the pages (templates under site/), the players from npm,
and a video service whose addresses carry "vcloud", with the habits of real ones: a play-info
API behind a CORS preflight, posters, redirects to a CDN host, and videos that answer only to
the page's cookie, Referer or browser User-Agent."""

import json
import mimetypes
import os
import re
from dataclasses import dataclass, field
from urllib.parse import urlsplit

# The gates: what the page's own request carries and a bare download does not.
PAGE_COOKIE = "vsess=7f3a9c0d"
REFERER_PAGE = "/pages/referer.html?from=list"
BROWSER_MARK = "Chrome/"
PLAY_TOKEN = "9d2c41"

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
         ".svg": "image/svg+xml", ".png": "image/png", ".mp4": "video/mp4",
         ".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t",
         ".mpd": "application/dash+xml", ".m4s": "video/iso.segment",
         ".json": "application/json", ".wasm": "application/wasm"}


@dataclass
class Shared:
    site: str
    video: bytes
    players: str
    hls: str
    hls_variants: str
    dash: str
    poster: bytes
    origins: dict = field(default_factory=dict)


def content_type(path):
    ext = os.path.splitext(path)[1].lower()
    return TYPES.get(ext) or mimetypes.guess_type(path)[0] or "application/octet-stream"


def send(h, status, body=b"", kind="text/plain; charset=utf-8", headers=(), method="GET"):
    h.send_response(status)
    h.send_header("Content-Type", kind)
    h.send_header("Content-Length", str(len(body)))
    h.send_header("Cache-Control", "no-store")
    for name, value in headers:
        h.send_header(name, value)
    h.end_headers()
    if method != "HEAD" and body:
        h.wfile.write(body)


def send_file(h, method, folder, relative):
    """A file below folder; nothing outside it, whatever the path says."""
    root = os.path.realpath(folder)
    path = os.path.realpath(os.path.join(root, relative))
    if not path.startswith(root + os.sep) or not os.path.isfile(path):
        return send(h, 404, b"not found\n", method=method)
    with open(path, "rb") as f:
        send(h, 200, f.read(), content_type(path), method=method)


def send_video(h, method, video):
    """The video with single byte ranges, as a media element asks for it."""
    size = len(video)
    start, end, status = 0, size - 1, 200
    wanted = re.fullmatch(r"\s*bytes=(\d+)-(\d*)\s*", h.headers.get("Range", ""))
    if wanted:
        start = int(wanted.group(1))
        if start >= size:
            return send(h, 416, headers=[("Content-Range", f"bytes */{size}")], method=method)
        if wanted.group(2):
            end = min(int(wanted.group(2)), size - 1)
        if end < start:
            start, end = 0, size - 1
        else:
            status = 206
    headers = [("Accept-Ranges", "bytes")]
    if status == 206:
        headers.append(("Content-Range", f"bytes {start}-{end}/{size}"))
    send(h, status, video[start:end + 1], "video/mp4", headers, method)


def send_page(h, method, shared, path):
    template = os.path.join(shared.site, path.lstrip("/"))
    if not os.path.isfile(template):
        return send(h, 404, "<!doctype html><title>404</title><h1>页面不存在</h1>".encode(),
                    TYPES[".html"], method=method)
    with open(template, encoding="utf-8") as f:
        text = f.read()
    for name, origin in shared.origins.items():
        text = text.replace("{{%s}}" % name, origin)
    text = text.replace("{{SELF}}", h.server.origin)
    headers = []
    if path == "/pages/cookie.html":
        headers.append(("Set-Cookie", f"{PAGE_COOKIE}; Path=/"))
    send(h, 200, text.encode(), TYPES[".html"], headers, method)


def gate_passes(h, name):
    if name == "cookie.mp4":
        return PAGE_COOKIE in h.headers.get("Cookie", "")
    if name == "referer.mp4":
        return h.headers.get("Referer", "") == h.server.origin + REFERER_PAGE
    if name == "ua.mp4":
        return BROWSER_MARK in h.headers.get("User-Agent", "")
    return False


def play_info(h, method, shared):
    """The play-info API: a JSON answer naming the video, for pages of any host (CORS)."""
    cors = [("Access-Control-Allow-Origin", h.headers.get("Origin", "*")),
            ("Access-Control-Allow-Methods", "POST"),
            ("Access-Control-Allow-Headers", "Content-Type, X-Play-Token"),
            ("Vary", "Origin")]
    if method == "OPTIONS":
        return send(h, 204, headers=cors, method=method)
    length = int(h.headers.get("Content-Length", "0") or 0)
    request = h.rfile.read(length) if length else b""
    if method != "POST" or h.headers.get("X-Play-Token") != PLAY_TOKEN:
        return send(h, 403, b'{"code":403}', TYPES[".json"], cors, method)
    video_id = json.loads(request or b"{}").get("vid", "")
    answer = {"code": 0, "data": {
        "vid": video_id,
        "url": f"{shared.origins['B']}/vcloud/v/{video_id}.mp4?token={PLAY_TOKEN}"}}
    send(h, 200, json.dumps(answer).encode(), TYPES[".json"], cors, method)


def answer(h, method):
    shared = h.server.shared
    path = urlsplit(h.path).path
    if path == "/vcloud/api/playinfo":
        return play_info(h, method, shared)
    if method not in ("GET", "HEAD"):
        return send(h, 405, b"method not allowed\n", method=method)
    if path.endswith(".html"):
        return send_page(h, method, shared, path)
    if path.startswith("/players/"):
        return send_file(h, method, shared.players, path[len("/players/"):])
    if path in ("/img/cover.png", "/vcloud/img/cover.png"):
        return send(h, 200, shared.poster, TYPES[".png"], method=method)
    if path.startswith("/vcloud/hls/"):
        return send_file(h, method, shared.hls, path[len("/vcloud/hls/"):])
    if path.startswith("/vcloud/hls2/"):
        return send_file(h, method, shared.hls_variants, path[len("/vcloud/hls2/"):])
    if path.startswith("/vcloud/dash/"):
        return send_file(h, method, shared.dash, path[len("/vcloud/dash/"):])
    if re.fullmatch(r"/(vcloud/v|cdn)/[\w.-]+\.mp4", path):
        return send_video(h, method, shared.video)
    gated = re.fullmatch(r"/vcloud/gated/([\w.-]+)", path)
    if gated:
        if gate_passes(h, gated.group(1)):
            return send_video(h, method, shared.video)
        return send(h, 403, b"forbidden\n", method=method)
    moved = re.fullmatch(r"/vcloud/go/([\w.-]+\.mp4)", path)
    if moved:
        target = f"{shared.origins['C']}/cdn/{moved.group(1)}"
        return send(h, 302, headers=[("Location", target)], method=method)
    send(h, 404, b"not found\n", method=method)
