"""What the corpus server makes before it serves: a test certificate authority with one
server certificate (openssl command line), the HLS and DASH forms of the sample video
(ffmpeg), and a small poster picture. Everything goes into a work folder of the run."""

import base64
import hashlib
import os
import struct
import subprocess
import zlib

# The names every HTTPS listener answers for; the hidden browser, the capture proxy and the
# download engine all reach the corpus by these.
SERVER_NAMES = "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost"


def run(args, cwd=None):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout


def make_certificates(folder):
    """Returns (authority certificate path, server certificate path, server key path,
    base64 SHA-256 of the server's public key)."""
    os.makedirs(folder, exist_ok=True)
    ca_key = os.path.join(folder, "ca.key")
    ca_pem = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "server.key")
    csr = os.path.join(folder, "server.csr")
    pem = os.path.join(folder, "server.pem")
    ext = os.path.join(folder, "server.ext")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509", "-new", *ec, "-keyout", ca_key, "-out", ca_pem,
         "-days", "2", "-subj", "/CN=Fernlatch corpus test authority",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run(["openssl", "req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost"])
    with open(ext, "w") as f:
        f.write(f"subjectAltName={SERVER_NAMES}\n"
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    serial = "0x" + os.urandom(8).hex()
    run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
         "-set_serial", serial, "-days", "2", "-out", pem, "-extfile", ext])
    return ca_pem, pem, key, public_key_hash(pem)


def public_key_hash(certificate):
    """Base64 SHA-256 of the certificate's SubjectPublicKeyInfo, the form Chromium's
    --ignore-certificate-errors-spki-list takes."""
    pem = run(["openssl", "x509", "-in", certificate, "-pubkey", "-noout"])
    body = "".join(line for line in pem.splitlines() if not line.startswith("-----"))
    return base64.b64encode(hashlib.sha256(base64.b64decode(body)).digest()).decode()


def make_streams(video, folder):
    """The sample video cut into an HLS media playlist with MPEG-TS segments (and a master
    playlist naming it), an HLS master playlist of two video variants that share an audio
    rendition of its own, and a DASH manifest with fragmented MP4 segments; returns (hls
    folder, variants folder, dash folder)."""
    video = os.path.abspath(video)
    hls = os.path.join(folder, "hls")
    variants = os.path.join(folder, "hls-variants")
    dash = os.path.join(folder, "dash")
    for made in (hls, variants, dash):
        os.makedirs(made, exist_ok=True)
    quiet = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", video, "-c", "copy"]
    run([*quiet, "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
         "-hls_segment_filename", os.path.join(hls, "seg%03d.ts"),
         "-master_pl_name", "master.m3u8", os.path.join(hls, "index.m3u8")])
    run([*quiet, "-map", "0:v", "-map", "0:v", "-map", "0:a", "-f", "hls", "-hls_time", "1",
         "-hls_playlist_type", "vod", "-master_pl_name", "master.m3u8",
         "-var_stream_map", "v:0,agroup:aud v:1,agroup:aud a:0,agroup:aud",
         "-hls_segment_filename", os.path.join(variants, "s%v_%d.ts"),
         os.path.join(variants, "v%v.m3u8")])
    run([*quiet, "-f", "dash", "-seg_duration", "1", "-use_template", "1",
         "-use_timeline", "1", "-init_seg_name", "init-$RepresentationID$.m4s",
         "-media_seg_name", "chunk-$RepresentationID$-$Number%05d$.m4s", "manifest.mpd"],
        cwd=dash)
    return hls, variants, dash


def png_picture(width=64, height=36, rgb=(40, 90, 160)):
    """A solid-colour PNG, made by hand so that no picture tool is needed."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    row = b"\x00" + bytes(rgb) * width
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))
