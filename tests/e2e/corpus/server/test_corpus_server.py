"""The corpus server's own promises, without a browser: a gated video refuses a bare download
(else the corpus's gated pages would prove nothing), the redirect, the play-info API with its
preflight, HTTPS under the test authority on every host name, the streams' types, and pages
whose host names are all filled in."""

import hashlib
import json
import os
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
VIDEO = os.path.join(TOP, "scripts", "sample-service", "sample.mp4")
PLAYERS = os.path.join(HERE, "..", "players")
CHROME_UA = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
             "HeadlessChrome/156.0.0.0 Safari/537.36")
ENGINE_UA = "Mozilla/5.0 (compatible; Fernlatch/2.0)"


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


class CorpusServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.server = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "corpus_server.py"), "--work", cls.work.name,
             "--video", VIDEO, "--players", PLAYERS],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        cls.info = json.loads(cls.server.stdout.readline())
        cls.o = cls.info["origins"]
        context = ssl.create_default_context(cafile=cls.info["authority"])
        cls.opener = urllib.request.build_opener(
            NoRedirect, urllib.request.HTTPSHandler(context=context))
        with open(VIDEO, "rb") as f:
            cls.video = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        cls.server.wait(timeout=10)
        cls.work.cleanup()

    def fetch(self, url, method="GET", headers=None, body=None):
        request = urllib.request.Request(url, data=body, method=method, headers=headers or {})
        try:
            with self.opener.open(request, timeout=10) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def test_gates_refuse_a_bare_download_and_pass_the_page_s_own_request(self):
        a = self.o["A"]
        page = a + "/pages/referer.html?from=list"
        cases = [
            # (what, path, headers, status)
            ("cookie missing", "/vcloud/gated/cookie.mp4", {"User-Agent": CHROME_UA}, 403),
            ("other cookie", "/vcloud/gated/cookie.mp4", {"Cookie": "vsess=1"}, 403),
            ("page's cookie", "/vcloud/gated/cookie.mp4", {"Cookie": "a=1; vsess=7f3a9c0d"}, 200),
            ("no Referer", "/vcloud/gated/referer.mp4", {"User-Agent": CHROME_UA}, 403),
            ("the video's folder as Referer", "/vcloud/gated/referer.mp4",
             {"Referer": a + "/vcloud/gated/"}, 403),
            ("the page as Referer", "/vcloud/gated/referer.mp4", {"Referer": page}, 200),
            ("the engine's User-Agent", "/vcloud/gated/ua.mp4", {"User-Agent": ENGINE_UA}, 403),
            ("a browser's User-Agent", "/vcloud/gated/ua.mp4", {"User-Agent": CHROME_UA}, 200),
        ]
        for what, path, headers, status in cases:
            with self.subTest(what):
                code, _, body = self.fetch(a + path, headers=headers)
                self.assertEqual(code, status)
                if status == 200:
                    self.assertEqual(body, self.video)

    def test_the_page_sets_the_cookie_its_video_asks_for(self):
        _, headers, _ = self.fetch(self.o["A"] + "/pages/cookie.html")
        self.assertIn("vsess=7f3a9c0d", headers.get("Set-Cookie", ""))

    def test_videos_answer_byte_ranges(self):
        code, headers, body = self.fetch(self.o["A"] + "/vcloud/v/x.mp4",
                                         headers={"Range": "bytes=100-199"})
        self.assertEqual((code, body), (206, self.video[100:200]))
        self.assertEqual(headers["Content-Range"], f"bytes 100-199/{len(self.video)}")
        self.assertEqual(hashlib.sha256(self.video).hexdigest(), self.info["videoSha256"])

    def test_the_video_service_redirects_to_a_cdn_host_without_the_marker(self):
        code, headers, _ = self.fetch(self.o["B"] + "/vcloud/go/moved.mp4")
        self.assertEqual(code, 302)
        self.assertEqual(headers["Location"], self.o["C"] + "/cdn/moved.mp4")
        code, _, body = self.fetch(headers["Location"])
        self.assertEqual((code, body), (200, self.video))

    def test_play_info_answers_the_preflight_then_names_the_video(self):
        api = self.o["B"] + "/vcloud/api/playinfo"
        origin = {"Origin": self.o["A"]}
        code, headers, _ = self.fetch(api, "OPTIONS", origin)
        self.assertEqual(code, 204)
        self.assertEqual(headers["Access-Control-Allow-Origin"], self.o["A"])
        self.assertIn("X-Play-Token", headers["Access-Control-Allow-Headers"])
        code, _, _ = self.fetch(api, "POST", origin, b'{"vid":"api"}')
        self.assertEqual(code, 403)
        code, _, body = self.fetch(api, "POST", {**origin, "X-Play-Token": "9d2c41"},
                                   b'{"vid":"api"}')
        self.assertEqual(code, 200)
        self.assertEqual(json.loads(body)["data"]["url"],
                         self.o["B"] + "/vcloud/v/api.mp4?token=9d2c41")

    def test_https_is_trusted_through_the_test_authority_under_every_name(self):
        port_a = self.o["AS"].rsplit(":", 1)[1]
        for origin in (self.o["AS"], self.o["BS"], "https://localhost:" + port_a):
            with self.subTest(origin):
                code, _, body = self.fetch(origin + "/vcloud/v/plain.mp4")
                self.assertEqual((code, body), (200, self.video))

    def test_streams_and_pages(self):
        a = self.o["A"]
        cases = [
            ("/vcloud/hls/index.m3u8", "application/vnd.apple.mpegurl", b"#EXTM3U"),
            ("/vcloud/hls/master.m3u8", "application/vnd.apple.mpegurl", b"#EXTM3U"),
            ("/vcloud/hls2/master.m3u8", "application/vnd.apple.mpegurl", b"#EXTM3U"),
            ("/vcloud/dash/manifest.mpd", "application/dash+xml", b"<?xml"),
            ("/vcloud/img/cover.png", "image/png", b"\x89PNG"),
            ("/pages/iframe.html", "text/html; charset=utf-8", b"<!doctype html>"),
        ]
        for path, kind, start in cases:
            with self.subTest(path):
                code, headers, body = self.fetch(a + path)
                self.assertEqual((code, headers["Content-Type"]), (200, kind))
                self.assertTrue(body.startswith(start))
        for root, _, files in os.walk(os.path.join(HERE, "site")):
            for name in files:
                path = os.path.relpath(os.path.join(root, name), os.path.join(HERE, "site"))
                with self.subTest(path):
                    code, _, body = self.fetch(f"{a}/{path}")
                    self.assertEqual(code, 200)
                    self.assertNotIn(b"{{", body)

    def test_nothing_outside_the_players_folder_and_unknown_paths_are_404(self):
        for path in ("/players/../../../../etc/passwd", "/pages/missing.html", "/vcloud/x"):
            with self.subTest(path):
                self.assertEqual(self.fetch(self.o["A"] + path)[0], 404)


if __name__ == "__main__":
    unittest.main()
