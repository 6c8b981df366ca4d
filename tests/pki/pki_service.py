#!/usr/bin/env python3
"""A local PKI service for the tests: an RFC 3161 timestamp authority, an
OCSP responder, static files (CRLs, certificates), and answers that
misbehave on purpose, chosen by the URL path.

It listens on 127.0.0.1 on a free port and prints "port N" on the first line
of its standard output (and writes N to --port-file when given). It stops
when its standard input reaches end of file, that is when the test that
started it closes the pipe or ends, and in any case after --lifetime
seconds.

Paths (any method unless noted):
  POST /tsa                  a granted TimeStampResp from `openssl ts -reply`
  POST /tsa/auth             the same, but only with Basic credentials
                             --user/--password (else 401 with an HTML page)
  POST /tsa/rejected         a DER TimeStampResp with status 2 and no token
  POST /tsa/odd-status       a real token under a status of 2 (rejection)
  POST /tsa/extra            a granted response followed by two extra bytes
  POST /tsa/wrong-imprint    a granted response for another digest
  POST /tsa/not-signed-data  a response whose token is not a SignedData
  POST /tsa/slow?seconds=N   a granted response after N seconds (at most 5)
  POST /ocsp                 an OCSP response from `openssl ocsp`, signed by
                             the intermediate, next update in one day
  POST /ocsp/no-next-update  the same without a next update
  /404                       status 404 with an HTML page
  /empty                     status 200 with an empty body
  /garbage                   status 200 with bytes that are not DER
  /echo                      the request body (GET: "echo")
  GET /static/NAME           the file NAME from --static (404 when absent)
  GET /_hits?path=P          for requests to P: their count on the first
                             line, then the Authorization header of each
                             (an empty line when none), one per line
  GET /_log                  every request so far but the control ones, in
                             order of arrival, one "METHOD /path" a line
  POST /_hang-up             body: a path; requests to it are answered by
                             closing the connection without a response
  POST /_use-pki             body: a folder made by make_test_pki.sh; its
                             authority signs timestamps from then on, and
                             its OCSP responder answers /ocsp from its
                             database (ocsp-index.txt), so that revoked
                             certificates read as revoked

Until /_use-pki is called, /ocsp answers from an empty database ("unknown"
for every certificate), signed by the intermediate of --pki.

Uses only the Python standard library and the openssl command.
"""

import argparse
import base64
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY = 16 * 1024 * 1024


# --- DER helpers -------------------------------------------------------------

def der_length(n):
    if n < 0x80:
        return bytes([n])
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(octets)]) + octets


def der(tag, body):
    return bytes([tag]) + der_length(len(body)) + body


def read_element(data, offset=0):
    """Returns (tag, body, end) of the element starting at offset."""
    tag = data[offset]
    first = data[offset + 1]
    pos = offset + 2
    if first < 0x80:
        length = first
    else:
        count = first & 0x7F
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    return tag, data[pos:pos + length], pos + length


def response_parts(response):
    """Splits a TimeStampResp into (status element, token element)."""
    _, body, _ = read_element(response)
    _, _, status_end = read_element(body)
    return body[:status_end], body[status_end:]


def digest_of_query(query):
    """The hashedMessage of a TimeStampReq."""
    _, req, _ = read_element(query)
    _, _, pos = read_element(req)               # version
    _, imprint, _ = read_element(req, pos)       # messageImprint
    _, _, pos = read_element(imprint)            # hashAlgorithm
    _, hashed, _ = read_element(imprint, pos)
    return hashed


def query_for(digest):
    """A TimeStampReq for a SHA-256 digest, as the library sends it."""
    algorithm = der(0x30, der(0x06, bytes.fromhex("608648016503040201")))
    imprint = der(0x30, algorithm + der(0x04, digest))
    return der(0x30, der(0x02, b"\x01") + imprint + der(0x01, b"\xff"))


# --- the service -------------------------------------------------------------

class Service:
    def __init__(self, args):
        self.pki = os.path.abspath(args.pki)
        self.static = os.path.abspath(args.static) if args.static else None
        self.user = args.user
        self.password = args.password
        self.work = tempfile.mkdtemp(prefix="ovlix-pki-service-")
        with open(os.path.join(self.work, "tsaserial"), "w") as f:
            f.write("01\n")
        self.ocsp_index = os.path.join(self.work, "index.txt")
        open(self.ocsp_index, "w").close()
        self.ocsp_signer = os.path.join(self.pki, "inter")  # .pem and .key
        self.lock = threading.Lock()
        self.hits = {}
        self.log = []
        self.hang_up = set()
        self.counter = 0

    def use_pki(self, folder):
        folder = os.path.abspath(folder)
        if not os.path.isfile(os.path.join(folder, "ocsp-index.txt")):
            return False
        with self.lock:
            self.pki = folder
            self.ocsp_index = os.path.join(folder, "ocsp-index.txt")
            self.ocsp_signer = os.path.join(folder, "ocsp")
        return True

    def record(self, method, path, authorization):
        with self.lock:
            self.log.append(method + " " + path)
            entry = self.hits.setdefault(path, [])
            entry.append(authorization or "")

    def hits_of(self, path):
        with self.lock:
            entry = list(self.hits.get(path, []))
        return {"count": len(entry), "authorization": entry}

    def scratch(self, suffix):
        with self.lock:
            self.counter += 1
            n = self.counter
        return os.path.join(self.work, "r%d%s" % (n, suffix))

    def openssl(self, *args):
        result = subprocess.run(["openssl", *args], cwd=self.work, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        return result.returncode == 0

    def openssl_on(self, data, args, serialize=False):
        """Runs openssl with `data` in a scratch input file and returns what
        it wrote to its scratch output file, or None. `args` is a function of
        the two file names; `serialize` runs one such call at a time."""
        infile, outfile = self.scratch(".in"), self.scratch(".out")
        try:
            with open(infile, "wb") as f:
                f.write(data)
            if serialize:
                with self.lock:
                    ok = self.openssl(*args(infile, outfile))
            else:
                ok = self.openssl(*args(infile, outfile))
            if not ok:
                return None
            with open(outfile, "rb") as f:
                return f.read()
        finally:
            for name in (infile, outfile):
                if os.path.exists(name):
                    os.unlink(name)

    def timestamp_reply(self, query):
        """The TimeStampResp of `openssl ts -reply` for a query, or None."""
        config = os.path.join(self.pki, "tsa.cnf")
        # The TSA's serial file is shared by concurrent requests.
        return self.openssl_on(query, lambda q, r: ["ts", "-reply", "-config", config,
                                                    "-queryfile", q, "-out", r],
                               serialize=True)

    def ocsp_reply(self, request, next_update):
        with self.lock:
            index, signer = self.ocsp_index, self.ocsp_signer
            inter = os.path.join(self.pki, "inter.pem")

        def args(q, r):
            result = ["ocsp", "-index", index, "-rsigner", signer + ".pem",
                      "-rkey", signer + ".key", "-CA", inter,
                      "-reqin", q, "-respout", r]
            return result + (["-ndays", "1"] if next_update else [])
        return self.openssl_on(request, args)


HTML_404 = b"<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n"
HTML_401 = b"<html><body><h1>401 Authorization Required</h1></body></html>\n"
GARBAGE = b"\xde\xad\xbe\xef this is not DER at all \x00\x01\x02"
REJECTED = der(0x30, der(0x30, der(0x02, b"\x02")))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    service = None  # set before serving

    def log_message(self, fmt, *args):  # quiet
        pass

    def send(self, status, body, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.close_connection = True

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(min(length, MAX_BODY)) if length > 0 else b""

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_HEAD(self):
        self.handle_any()

    def handle_any(self):
        service = self.service
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        if path == "/_hits":
            hits = service.hits_of(query.get("path", [""])[0])
            text = "%d\n" % hits["count"] + "".join(a + "\n" for a in hits["authorization"])
            self.send(200, text.encode(), "text/plain")
            return
        if path == "/_log":
            with service.lock:
                text = "".join(line + "\n" for line in service.log)
            self.send(200, text.encode(), "text/plain")
            return
        data = self.body()
        if path == "/_use-pki":
            if service.use_pki(data.decode("utf-8", "replace")):
                self.send(200, b"", "text/plain")
            else:
                self.send(400, b"not a test PKI folder\n", "text/plain")
            return
        if path == "/_hang-up":
            with service.lock:
                service.hang_up.add(data.decode("utf-8", "replace"))
            self.send(200, b"", "text/plain")
            return
        service.record(self.command, path, self.headers.get("Authorization"))
        with service.lock:
            hang_up = path in service.hang_up
        if hang_up:
            self.close_connection = True
            return

        if path == "/404":
            self.send(404, HTML_404, "text/html")
        elif path == "/empty":
            self.send(200, b"")
        elif path == "/garbage":
            self.send(200, GARBAGE)
        elif path == "/echo":
            self.send(200, data if self.command == "POST" else b"echo")
        elif path == "/redirect-to-file":
            self.send_response(302)
            self.send_header("Location", "file:///etc/hostname")
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.close_connection = True
        elif path.startswith("/stream/"):
            self.stream(int(path[len("/stream/"):] or 0))
        elif path.startswith("/static/"):
            self.static_file(path[len("/static/"):])
        elif path == "/ocsp" or path == "/ocsp/no-next-update":
            reply = service.ocsp_reply(data, path == "/ocsp")
            if reply is None:
                self.send(500, b"ocsp failed\n", "text/plain")
            else:
                self.send(200, reply, "application/ocsp-response")
        elif path == "/tsa" or path.startswith("/tsa/"):
            self.timestamp(path[len("/tsa"):], data, query)
        else:
            self.send(404, HTML_404, "text/html")

    def stream(self, size):
        """`size` bytes with no Content-Length: the end is the connection's close."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b"s" * 65536
        try:
            while size > 0:
                piece = chunk[:min(size, len(chunk))]
                self.wfile.write(piece)
                size -= len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def static_file(self, name):
        folder = self.service.static
        if not folder or "/" in name or name.startswith("."):
            self.send(404, HTML_404, "text/html")
            return
        try:
            with open(os.path.join(folder, name), "rb") as f:
                content = f.read()
        except OSError:
            self.send(404, HTML_404, "text/html")
            return
        self.send(200, content)

    def timestamp(self, variant, query, params):
        service = self.service
        if variant == "/rejected":
            self.send(200, REJECTED, "application/timestamp-reply")
            return
        if variant == "/auth":
            expected = "Basic " + base64.b64encode(
                (service.user + ":" + service.password).encode()).decode()
            if self.headers.get("Authorization") != expected:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="tsa"')
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(HTML_401)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(HTML_401)
                self.close_connection = True
                return
        if variant == "/slow":
            try:
                seconds = float(params.get("seconds", ["2"])[0])
            except ValueError:
                seconds = 2.0
            time.sleep(max(0.0, min(seconds, 5.0)))
        if variant == "/wrong-imprint":
            try:
                other = hashlib.sha256(digest_of_query(query)).digest()
            except (IndexError, ValueError):
                other = hashlib.sha256(b"other").digest()
            query = query_for(other)
        reply = service.timestamp_reply(query)
        if reply is None:
            self.send(500, b"timestamp failed\n", "text/plain")
            return
        if variant == "/odd-status":
            _, token = response_parts(reply)
            reply = der(0x30, der(0x30, der(0x02, b"\x02")) + token)
        elif variant == "/extra":
            reply += b"\x00\x00"
        elif variant == "/not-signed-data":
            status, _ = response_parts(reply)
            token = der(0x30, der(0x06, bytes.fromhex("2a864886f70d010701")))  # id-data
            reply = der(0x30, status + token)
        self.send(200, reply, "application/timestamp-reply")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pki", required=True, help="folder made by make_test_pki.sh")
    parser.add_argument("--static", help="folder served under /static/")
    parser.add_argument("--port-file", help="file to write the port number into")
    parser.add_argument("--user", default="tsa-user")
    parser.add_argument("--password", default="tsa-secret")
    parser.add_argument("--lifetime", type=float, default=600.0,
                        help="seconds after which the service stops on its own")
    args = parser.parse_args()

    service = Service(args)
    Handler.service = service
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port = server.server_address[1]

    def stop_when_stdin_ends():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except OSError:
            pass
        server.shutdown()

    threading.Thread(target=stop_when_stdin_ends, daemon=True).start()
    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()

    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".tmp", args.port_file)
    sys.stdout.write("port %d\n" % port)
    sys.stdout.flush()
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
        shutil.rmtree(service.work, ignore_errors=True)


if __name__ == "__main__":
    main()
