"""Tests of the sample video service against a real instance on 127.0.0.1."""

import http.client
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "sample_service.py")
with open(os.path.join(HERE, "sample.mp4"), "rb") as video_file:
    VIDEO = video_file.read()
UUID = "0123456789abcdef0123456789abcdef"


class SampleServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.process = subprocess.Popen([sys.executable, SERVICE, "0", "--uuid", UUID],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True)
        cls.address = cls.process.stdout.readline().strip()
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)(/v/hero/index\.html\?file_uuid=" + UUID +
                             r"&from=lumenreel\.test)", cls.address)
        if not match:
            cls.process.kill()
            raise AssertionError("unexpected address line: %r" % cls.address)
        cls.port = int(match.group(1))
        cls.page_path = match.group(2)

    @classmethod
    def tearDownClass(cls):
        cls.process.kill()
        cls.process.wait()

    def request(self, path, headers=None, method="GET"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request(method, path, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def video_path(self):
        status, _, body = self.request(self.page_path)
        self.assertEqual(status, 200)
        match = re.search(rb'"(/vcloud/hero/' + UUID.encode() + rb'\.mp4\?sign=[0-9a-f]+)"', body)
        self.assertIsNotNone(match, body)
        return match.group(1).decode()

    def test_page_names_the_vcloud_address_of_its_video(self):
        status, headers, body = self.request(self.page_path)
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn(b"<video", body)
        self.assertIn(b"autoplay", body)
        self.assertIn(b"/vcloud/hero/" + UUID.encode() + b".mp4?sign=", body)

    def test_page_holds_its_player_back_when_asked(self):
        for hold, expected in [("", b"0"), ("2500", b"2500"), ("99999", b"10000"), ("x", b"0")]:
            with self.subTest(hold=hold):
                query = "" if not hold else "&hold=" + hold
                status, _, body = self.request(self.page_path + query)
                self.assertEqual(status, 200)
                self.assertIn(b"}, " + expected + b");", body)

    def test_page_needs_a_lower_case_32_digit_uuid(self):
        for query in ["", "?file_uuid=", "?file_uuid=" + UUID[:-1], "?file_uuid=" + UUID + "0",
                      "?file_uuid=" + UUID.upper(), "?file_uuid=" + "g" * 32]:
            with self.subTest(query=query):
                status, _, _ = self.request("/v/hero/index.html" + query)
                self.assertEqual(status, 404)

    def test_any_uuid_has_a_page_with_its_own_video_address(self):
        other = "f" * 32
        status, _, body = self.request("/v/hero/index.html?file_uuid=" + other)
        self.assertEqual(status, 200)
        self.assertIn(b"/vcloud/hero/" + other.encode() + b".mp4?sign=", body)

    def test_video_is_served_whole_without_a_range(self):
        status, headers, body = self.request(self.video_path())
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "video/mp4")
        self.assertEqual(headers["Accept-Ranges"], "bytes")
        self.assertEqual(int(headers["Content-Length"]), len(VIDEO))
        self.assertEqual(body, VIDEO)

    def test_head_gives_the_size_without_a_body(self):
        status, headers, body = self.request(self.video_path(), method="HEAD")
        self.assertEqual(status, 200)
        self.assertEqual(int(headers["Content-Length"]), len(VIDEO))
        self.assertEqual(body, b"")

    def test_ranges(self):
        size = len(VIDEO)
        cases = [
            ("bytes=0-99", 206, 0, 99),
            ("bytes=100-", 206, 100, size - 1),
            ("bytes=-50", 206, size - 50, size - 1),
            ("bytes=%d-%d" % (size - 10, size + 1000), 206, size - 10, size - 1),
            ("bytes=%d-" % (size - 1), 206, size - 1, size - 1),
            ("bytes=-%d" % (size * 2), 206, 0, size - 1),
            ("bytes=%d-" % size, 416, None, None),
            ("bytes=-0", 416, None, None),
            ("bytes=50-10", 200, 0, size - 1),
            ("bytes=0-1,5-6", 200, 0, size - 1),
            ("items=0-1", 200, 0, size - 1),
        ]
        path = self.video_path()
        for header, want_status, first, last in cases:
            with self.subTest(range=header):
                status, headers, body = self.request(path, {"Range": header})
                self.assertEqual(status, want_status)
                if status == 416:
                    self.assertEqual(headers["Content-Range"], "bytes */%d" % size)
                    continue
                self.assertEqual(body, VIDEO[first:last + 1])
                self.assertEqual(int(headers["Content-Length"]), last - first + 1)
                if status == 206:
                    self.assertEqual(headers["Content-Range"],
                                     "bytes %d-%d/%d" % (first, last, size))

    def test_video_needs_its_signature(self):
        good = self.video_path()
        base = good.split("?")[0]
        for path in [base, base + "?sign=", base + "?sign=0000000000000000",
                     "/vcloud/hero/" + "f" * 32 + ".mp4?" + good.split("?")[1]]:
            with self.subTest(path=path):
                status, _, _ = self.request(path)
                self.assertEqual(status, 403)

    def test_unknown_paths_are_not_found(self):
        for path in ["/", "/favicon.ico", "/vcloud/hero/x.mp4", "/v/hero/other.html",
                     "/vcloud/hero/hls/index.m3u8"]:
            with self.subTest(path=path):
                status, _, _ = self.request(path)
                self.assertEqual(status, 404)


class HlsFolderTest(unittest.TestCase):
    """--hls FOLDER: the folder's playlists and pieces, whole, and nothing outside it."""

    def test_playlists_and_pieces_of_the_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            files = {"index.m3u8": b"#EXTM3U\n#EXTINF:1,\np000.ts\n#EXT-X-ENDLIST\n",
                     "p000.ts": b"G" + bytes(187)}
            for name, body in files.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(body)
            process = subprocess.Popen([sys.executable, SERVICE, "0", "--hls", folder],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True)
            try:
                port = int(re.match(r"http://127\.0\.0\.1:(\d+)/",
                                    process.stdout.readline()).group(1))
                cases = [("/vcloud/hero/hls/index.m3u8", 200, "application/vnd.apple.mpegurl",
                          files["index.m3u8"]),
                         ("/vcloud/hero/hls/p000.ts", 200, "video/mp2t", files["p000.ts"]),
                         ("/vcloud/hero/hls/p001.ts", 404, None, None),
                         ("/vcloud/hero/hls/../hls/p000.ts", 404, None, None)]
                for path, status, kind, body in cases:
                    with self.subTest(path=path):
                        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                        connection.request("GET", path)
                        response = connection.getresponse()
                        got = response.read()
                        connection.close()
                        self.assertEqual(response.status, status)
                        if kind:
                            self.assertEqual(response.getheader("Content-Type"), kind)
                            self.assertEqual(got, body)
            finally:
                process.kill()
                process.wait()
                process.stdout.close()


if __name__ == "__main__":
    unittest.main()
