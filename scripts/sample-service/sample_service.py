#!/usr/bin/env python3
"""A stand-in for the video service, on this machine only.

It serves a video page at /v/hero/index.html?file_uuid=<32 lower-case hex digits> whose
player fetches the video from /vcloud/hero/<uuid>.mp4?sign=<signature> on the same server,
and serves that video (a short test pattern with a tone) with byte ranges.

Usage: sample_service.py [PORT] [--uuid HEX32] [--rate BYTES_PER_SECOND] [--video FILE]
                         [--hls FOLDER]
PORT 0 (the default) picks a free port. The first line written to standard output is the
page address to paste into the program; the request log goes to standard error.
"""

import argparse
import hashlib
import hmac
import html
import os
import re
import sys
import time
import uuid as uuidlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

# The program recognises the video service's pages by this text anywhere in the address.
SERVICE_DOMAIN = "lumenreel.test"
VIDEO_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.mp4")
SIGNING_KEY = b"sample-service-signing-key"
UUID_PATTERN = re.compile(r"[0-9a-f]{32}")
VIDEO_PATH = re.compile(r"/vcloud/hero/([0-9a-f]{32})\.mp4")
HLS_PATH = re.compile(r"/vcloud/hero/hls/([\w.-]+\.(m3u8|ts))")
HLS_TYPES = {"m3u8": "application/vnd.apple.mpegurl", "ts": "video/mp2t"}
CHUNK = 16 * 1024

PAGE = """<!doctype html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>英雄时刻 {uuid}</title></head>
<body>
<h1>英雄时刻</h1>
<video id="player" width="320" height="180" autoplay muted playsinline controls></video>
<script>
  // The player asks the video cloud for the clip once the page runs (after hold ms).
  setTimeout(function () {{
    document.getElementById("player").src = "/vcloud/hero/{uuid}.mp4?sign={sign}";
  }}, {hold});
</script>
</body>
</html>
"""


def sign(video_uuid):
    return hmac.new(SIGNING_KEY, video_uuid.encode(), hashlib.sha256).hexdigest()[:16]


def parse_range(header, size):
    """Returns (start, end) inclusive for a satisfiable single range, None to serve the
    whole file (no header, or one we do not understand), or "unsatisfiable"."""
    if not header:
        return None
    match = re.fullmatch(r"\s*bytes=(\d*)-(\d*)\s*", header)
    if not match or (not match.group(1) and not match.group(2)):
        return None
    first, last = match.group(1), match.group(2)
    if not first:
        length = int(last)
        if length == 0:
            return "unsatisfiable"
        return (max(0, size - length), size - 1)
    start = int(first)
    if start >= size:
        return "unsatisfiable"
    end = int(last) if last else size - 1
    if end < start:
        return None
    return (start, min(end, size - 1))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SampleVideoService/1.0"

    def do_HEAD(self):
        self.handle_request(send_body=False)

    def do_GET(self):
        self.handle_request(send_body=True)

    def handle_request(self, send_body):
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        if url.path == "/v/hero/index.html":
            video_uuid = query.get("file_uuid", [""])[0]
            if not UUID_PATTERN.fullmatch(video_uuid):
                return self.send_text(404, "没有这个视频\n", send_body)
            # hold=MS (at most 10 s) keeps the player from asking for the clip that long, for
            # a test that must catch the program while it sniffs.
            hold = query.get("hold", ["0"])[0]
            hold = min(int(hold), 10000) if hold.isdigit() else 0
            page = PAGE.format(uuid=html.escape(video_uuid), sign=sign(video_uuid), hold=hold)
            return self.send_text(200, page, send_body, "text/html; charset=utf-8")
        match = VIDEO_PATH.fullmatch(url.path)
        if match:
            if query.get("sign", [""])[0] != sign(match.group(1)):
                return self.send_text(403, "签名无效\n", send_body)
            return self.send_video(send_body)
        match = HLS_PATH.fullmatch(url.path)
        if match and self.server.hls_folder:
            path = os.path.join(self.server.hls_folder, match.group(1))
            if os.path.isfile(path):
                return self.send_stream_file(path, HLS_TYPES[match.group(2)], send_body)
        return self.send_text(404, "not found\n", send_body)

    def send_text(self, status, text, send_body, content_type="text/plain; charset=utf-8"):
        body = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def send_video(self, send_body):
        video_file = self.server.video_file
        size = os.path.getsize(video_file)
        wanted = parse_range(self.headers.get("Range"), size)
        if wanted == "unsatisfiable":
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{size}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        start, end = wanted if wanted else (0, size - 1)
        self.send_response(206 if wanted else 200)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        if wanted:
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if send_body:
            self.send_body(video_file, start, end)

    def send_stream_file(self, path, content_type, send_body):
        """A playlist or a piece of the HLS form, whole, at the same rate as the video."""
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if send_body:
            self.send_body(path, 0, size - 1)

    def send_body(self, path, start, end):
        # Where each answer starts, and below what a client really fetched: for tests that
        # tell a resume from a fresh start and count the bytes a resume saves.
        sys.stderr.write(f"video range {start}-{end}\n")
        sys.stderr.flush()
        rate = self.server.rate
        sent = 0
        with open(path, "rb") as video:
            video.seek(start)
            left = end - start + 1
            while left > 0:
                data = video.read(min(CHUNK, left))
                if not data:
                    break
                try:
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    break
                sent += len(data)
                left -= len(data)
                if rate:
                    time.sleep(len(data) / rate)
        sys.stderr.write(f"video bytes sent {sent}\n")
        sys.stderr.flush()

    def log_message(self, format, *args):
        sys.stderr.write("%s - - [%s] %s\n" % (self.address_string(),
                                              self.log_date_time_string(), format % args))
        sys.stderr.flush()


def main():
    parser = argparse.ArgumentParser(description="Local stand-in for the video service.")
    parser.add_argument("port", nargs="?", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--uuid", default=uuidlib.uuid4().hex,
                        help="the video id put into the printed address (32 lower-case hex)")
    parser.add_argument("--rate", type=int, default=0,
                        help="limit each video response to this many bytes per second")
    parser.add_argument("--video", default=VIDEO_FILE,
                        help="serve this file as the video instead of the short sample")
    parser.add_argument("--hls", default="",
                        help="also serve this folder's playlists and pieces under /vcloud/hero/hls/")
    args = parser.parse_args()
    if not 0 <= args.port <= 65535:
        parser.error("the port must lie between 0 and 65535")
    if not UUID_PATTERN.fullmatch(args.uuid):
        parser.error("--uuid needs 32 lower-case hexadecimal digits")
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.rate = max(0, args.rate)
    server.video_file = args.video
    server.hls_folder = args.hls
    port = server.server_address[1]
    print(f"http://127.0.0.1:{port}/v/hero/index.html?file_uuid={args.uuid}"
          f"&from={SERVICE_DOMAIN}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
