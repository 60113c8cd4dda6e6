#!/usr/bin/env python3
"""Loopback servers for the HTTP client tests.

Starts, on 127.0.0.1 with ports chosen by the system:
  http        plain HTTP/1.1 (keep-alive) with the routes below
  https       the same routes over TLS with --cert/--key (a certificate made
              by the test's own certificate authority)
  selfsigned  the same routes over TLS with --ss-cert/--ss-key (a
              certificate no authority vouches for)
  proxy       an HTTP proxy (absolute-form requests and CONNECT tunnels);
              with --proxy-auth user:pass it asks for Basic credentials
and prints one JSON line with the ports. It ends when its stdin closes.

Every request is counted per route and id (/stats) and the last request of
each route is kept (/last), so tests can tell whether a request was made.
Paths under /any/ echo themselves (ending in /redirect: redirect), so that
relative redirects can be followed anywhere. Hostile answers: /endless (a
body without end), /huge (a Content-Length past any bound), /file with
short=N (less than the announced length), lie=total or lie=end (a
Content-Range that does not match the range asked for) and endless=1 (a
GET body without end, after a HEAD that names the size). /update/ answers as
the update service does, with a text, time and status set through /set.
"""

import argparse
import base64
import gzip
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
from email.utils import formatdate
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Lock()
HIT = threading.Condition(LOCK)  # notified on every request
HITS = {}         # "route id" -> count
LAST = {}         # route -> {"method", "path", "headers", "body_hex"}
VERSIONS = {}     # id -> version of /lastmod
RANGE_FAILS = {}  # id -> range requests still to fail
PROXY = {"hits": 0, "auth": "", "targets": []}

BASE_TIME = 1700000000  # Last-Modified of version 1
UPDATE = {"body": "", "modified": BASE_TIME, "code": 200}  # the answer of /update/


def file_bytes(size):
    return bytes((i * 7 + 13) % 251 for i in range(size))


CHINESE = "中文测试页面，编码检查"
TRADITIONAL = "中文測試頁面，編碼檢查"  # Big5 has no simplified forms


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuendaTest/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.serve("GET")

    def do_HEAD(self):
        self.serve("HEAD")

    def do_POST(self):
        self.serve("POST")

    # --- plumbing -----------------------------------------------------------

    def reply(self, code, body=b"", headers=None, length=True):
        self.send_response(code)
        for name, value in (headers or []):
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def serve(self, method):
        url = urlsplit(self.path)
        route = url.path
        query = {k: v[-1] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        body = b""
        if "Content-Length" in self.headers:
            body = self.rfile.read(int(self.headers["Content-Length"]))
        ident = query.get("id", "")
        with LOCK:
            key = route + " " + ident
            HITS[key] = HITS.get(key, 0) + 1
            HIT.notify_all()
            if route not in ("/stats", "/await", "/last", "/set", "/proxystats"):
                LAST[route] = {
                    "method": method,
                    "path": self.path,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "all_headers": [[k.lower(), v] for k, v in self.headers.items()],
                    "body_hex": body.hex(),
                }
            hits = HITS[key]
        handler = ROUTES.get(route)
        if handler is None and route.startswith("/any/"):
            handler = Handler.r_redirect if route.endswith("/redirect") else Handler.r_echo
        if handler is None:
            self.reply(404, b"not found", [("Content-Type", "text/plain")])
            return
        handler(self, method, query, body, hits)

    # --- routes -------------------------------------------------------------

    def r_echo(self, method, q, body, hits):
        data = json.dumps({"method": method, "path": self.path,
                           "headers": {k.lower(): v for k, v in self.headers.items()},
                           "body_hex": body.hex()}).encode()
        self.reply(200, data, [("Content-Type", "application/json")])

    def r_stats(self, method, q, body, hits):
        with LOCK:
            count = HITS.get(q.get("route", "") + " " + q.get("key", ""), 0)
        self.reply(200, str(count).encode(), [("Content-Type", "text/plain")])

    def r_await(self, method, q, body, hits):
        # Answers once a route has seen count requests (or after ms): a test
        # acts on a request in flight without guessing how long it takes.
        key = q.get("route", "") + " " + q.get("key", "")
        count = int(q.get("count", "1"))
        with HIT:
            HIT.wait_for(lambda: HITS.get(key, 0) >= count, int(q.get("ms", "10000")) / 1000.0)
            seen = HITS.get(key, 0)
        self.reply(200, str(seen).encode(), [("Content-Type", "text/plain")])

    def r_last(self, method, q, body, hits):
        with LOCK:
            data = json.dumps(LAST.get(q.get("route", ""), {})).encode()
        self.reply(200, data, [("Content-Type", "application/json")])

    def r_proxystats(self, method, q, body, hits):
        with LOCK:
            data = json.dumps(PROXY).encode()
        self.reply(200, data, [("Content-Type", "application/json")])

    def r_set(self, method, q, body, hits):
        with LOCK:
            if "version" in q:
                VERSIONS[q["id"]] = int(q["version"])
            if "rangefails" in q:
                RANGE_FAILS[q["id"]] = int(q["rangefails"])
            if "update_body" in q:
                UPDATE["body"] = q["update_body"]
            if "update_modified" in q:
                UPDATE["modified"] = int(q["update_modified"])
            if "update_code" in q:
                UPDATE["code"] = int(q["update_code"])
        self.reply(200, b"ok", [("Content-Type", "text/plain")])

    def r_text(self, method, q, body, hits):
        cs = q.get("cs", "utf-8")
        text = q.get("text", TRADITIONAL if cs == "big5" else CHINESE)
        data = text.encode(cs)
        if q.get("meta") == "1":
            data = ('<html><head><meta http-equiv="Content-Type" content="text/html; charset=%s"></head><body>' % cs).encode() + data + b"</body></html>"
        if q.get("bom") == "1":
            data = b"\xef\xbb\xbf" + data
        if q.get("stray") == "1":
            data = data + b"\xff" + "尾".encode(cs)
        ctype = "text/html"
        if q.get("header", "1") == "1":
            ctype += "; charset=" + cs
        self.reply(200, data, [("Content-Type", ctype)])

    def r_gzip(self, method, q, body, hits):
        text = ("gzip body " + CHINESE).encode("utf-8")
        self.reply(200, gzip.compress(text), [("Content-Type", "text/html; charset=utf-8"),
                                               ("Content-Encoding", "gzip")])

    def r_gzipbomb(self, method, q, body, hits):
        data = gzip.compress(b"a" * (int(q.get("kb", "4096")) * 1024))
        self.reply(200, data, [("Content-Type", "text/plain; charset=utf-8"), ("Content-Encoding", "gzip")])

    def r_badgzip(self, method, q, body, hits):
        self.reply(200, b"not really gzip", [("Content-Type", "text/plain; charset=utf-8"),
                                             ("Content-Encoding", "gzip")])

    def r_png(self, method, q, body, hits):
        data = b"\x89PNG\r\n\x1a\n" + bytes(range(256))
        self.reply(200, data, [("Content-Type", "image/png")])

    def r_binary(self, method, q, body, hits):
        self.reply(200, bytes(range(256)), [("Content-Type", "application/octet-stream")])

    def r_redirect(self, method, q, body, hits):
        headers = [("Location", q.get("to", "/echo"))]
        if "cookie" in q:
            headers.append(("Set-Cookie", q["cookie"] + "; Path=/"))
        self.reply(int(q.get("code", "302")), b"moved", headers)

    def r_setcookie(self, method, q, body, hits):
        headers = [("Content-Type", "text/plain")]
        for c in parse_qs(urlsplit(self.path).query).get("c", []):
            headers.append(("Set-Cookie", c + "; Path=/"))
        self.reply(200, b"cookies set", headers)

    def r_cookies(self, method, q, body, hits):
        self.reply(200, self.headers.get("Cookie", "").encode(), [("Content-Type", "text/plain")])

    def r_lastmod(self, method, q, body, hits):
        ident = q.get("id", "")
        with LOCK:
            version = VERSIONS.get(ident, 1)
        modified = BASE_TIME + version * 1000
        since = self.headers.get("If-Modified-Since")
        if since:
            from email.utils import parsedate_to_datetime
            try:
                if parsedate_to_datetime(since).timestamp() >= modified:
                    self.reply(304, b"", [("Last-Modified", formatdate(modified, usegmt=True))], length=True)
                    return
            except (TypeError, ValueError):
                pass
        data = ("lastmod %s version %d" % (ident, version)).encode()
        self.reply(200, data, [("Content-Type", "text/plain; charset=utf-8"),
                               ("Last-Modified", formatdate(modified, usegmt=True))])

    def r_update(self, method, q, body, hits):
        # The update service: the text set through /set, with its
        # Last-Modified; 304 when If-Modified-Since is not older.
        with LOCK:
            text, modified, code = UPDATE["body"], UPDATE["modified"], UPDATE["code"]
        stamp = [("Last-Modified", formatdate(modified, usegmt=True))]
        since = self.headers.get("If-Modified-Since")
        if since and code == 200:
            from email.utils import parsedate_to_datetime
            try:
                if parsedate_to_datetime(since).timestamp() >= modified:
                    self.reply(304, b"", stamp)
                    return
            except (TypeError, ValueError):
                pass
        self.reply(code, text.encode("utf-8"), [("Content-Type", "text/plain; charset=utf-8")] + stamp)

    def r_nolastmod(self, method, q, body, hits):
        data = ("nolastmod %s hit %d" % (q.get("id", ""), hits)).encode()
        headers = [("Content-Type", "text/plain; charset=utf-8")]
        if "cookie" in q:
            headers.append(("Set-Cookie", q["cookie"]))
        self.reply(200, data, headers)

    def r_file(self, method, q, body, hits):
        size = int(q.get("size", "1000"))
        ident = q.get("id", "")
        data = file_bytes(size)
        if method == "HEAD" and q.get("nohead") == "1":
            self.reply(405, b"", [("Allow", "GET")])
            return
        if q.get("gzip") == "1" and "gzip" in self.headers.get("Accept-Encoding", ""):
            # As common servers compress: the whole file, whatever the Range.
            self.reply(200, gzip.compress(data), [("Content-Type", "text/plain"), ("Content-Encoding", "gzip")])
            return
        if q.get("nolength") == "1":
            self.reply(200, data, [("Content-Type", "application/octet-stream")], length=False)
            return
        if q.get("endless") == "1" and method == "GET":
            # The size is announced by HEAD; the body of a GET never ends:
            # a 206 of the asked range's start, or (norange=1) a 200.
            rng = self.headers.get("Range")
            if rng and q.get("norange") != "1":
                first = int(rng[len("bytes="):].partition("-")[0])
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (first, min(first + 255999, size - 1), size))
            else:
                self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            block = b"e" * 65536
            try:
                while True:
                    self.wfile.write(block)
            except OSError:
                pass
            return
        if "short" in q and method == "GET":
            # The whole length announced, a part sent, the connection closed.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            self.wfile.write(data[:int(q["short"])])
            return
        headers = [("Content-Type", "application/octet-stream"), ("Accept-Ranges", "bytes")]
        rng = self.headers.get("Range")
        if rng and q.get("norange") != "1" and method == "GET":
            with LOCK:
                fails = RANGE_FAILS.get(ident, 0)
                if fails > 0:
                    RANGE_FAILS[ident] = fails - 1
            if fails > 0:
                self.reply(503, b"busy", [("Content-Type", "text/plain")])
                return
            first, _, last = rng[len("bytes="):].partition("-")
            first = int(first)
            last = int(last) if last else size - 1
            last = min(last, size - 1)
            part = data[first:last + 1]
            lie = q.get("lie", "")
            if lie == "total":
                headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, size + 1)))
            elif lie == "end":
                # The whole range claimed, half of it sent.
                headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, size)))
                part = part[:len(part) // 2]
            else:
                headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, size)))
            self.reply(206, part, headers)
            return
        self.reply(200, data, headers)

    def r_slow(self, method, q, body, hits):
        time.sleep(int(q.get("ms", "2000")) / 1000.0)
        self.reply(200, b"slow answer", [("Content-Type", "text/plain")])

    def r_stall(self, method, q, body, hits):
        data = b"x" * 1000
        if method == "HEAD":
            self.reply(200, data * 2, [("Content-Type", "text/plain")])
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data) * 2))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        time.sleep(int(q.get("ms", "4000")) / 1000.0)
        try:
            self.wfile.write(data)
        except OSError:
            pass

    def r_status(self, method, q, body, hits):
        code = int(q.get("code", "404"))
        self.reply(code, ("status %d" % code).encode(), [("Content-Type", "text/plain")])

    def r_html(self, method, q, body, hits):
        self.reply(200, q.get("body", "").encode("utf-8"), [("Content-Type", "text/html; charset=utf-8")])

    # --- hostile answers -----------------------------------------------------

    def r_endless(self, method, q, body, hits):
        # A body without end (no length, no chunks): ends only when the
        # client goes.
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if method == "HEAD":
            return
        block = b"e" * 65536
        try:
            while True:
                self.wfile.write(block)
        except OSError:
            pass

    def r_huge(self, method, q, body, hits):
        # A Content-Length far past any bound, then a trickle of bytes.
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", q.get("length", "1000000000000"))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if method == "HEAD":
            return
        try:
            for _ in range(int(q.get("blocks", "64"))):
                self.wfile.write(b"h" * 1024)
                self.wfile.flush()
        except OSError:
            pass

    def r_tofile(self, method, q, body, hits):
        self.reply(302, b"", [("Location", q.get("to", "file:///etc/passwd"))])


ROUTES = {
    "/echo": Handler.r_echo, "/stats": Handler.r_stats, "/await": Handler.r_await, "/last": Handler.r_last,
    "/proxystats": Handler.r_proxystats, "/set": Handler.r_set, "/text": Handler.r_text,
    "/gzip": Handler.r_gzip, "/gzipbomb": Handler.r_gzipbomb, "/badgzip": Handler.r_badgzip, "/png": Handler.r_png,
    "/binary": Handler.r_binary, "/redirect": Handler.r_redirect, "/setcookie": Handler.r_setcookie,
    "/cookies": Handler.r_cookies, "/lastmod": Handler.r_lastmod, "/nolastmod": Handler.r_nolastmod,
    "/file": Handler.r_file, "/slow": Handler.r_slow, "/stall": Handler.r_stall,
    "/status": Handler.r_status, "/tofile": Handler.r_tofile, "/html": Handler.r_html,

    "/status": Handler.r_status, "/tofile": Handler.r_tofile, "/endless": Handler.r_endless,
    "/huge": Handler.r_huge, "/update/": Handler.r_update,
}


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped clients are part of the tests


def make_server(cert=None, key=None):
    server = Server(("127.0.0.1", 0), Handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class ProxyHandler(socketserver.StreamRequestHandler):
    credentials = ""

    def handle(self):
        line = self.rfile.readline().decode("latin-1").strip()
        if not line:
            return
        method, target, _ = line.split(" ", 2)
        headers = []
        while True:
            h = self.rfile.readline().decode("latin-1")
            if h in ("\r\n", "\n", ""):
                break
            name, _, value = h.partition(":")
            headers.append((name.strip(), value.strip()))
        auth = next((v for n, v in headers if n.lower() == "proxy-authorization"), "")
        with LOCK:
            PROXY["hits"] += 1
            PROXY["auth"] = auth
            PROXY["targets"].append(method + " " + target)
        if self.credentials:
            expected = "Basic " + base64.b64encode(self.credentials.encode()).decode()
            if auth != expected:
                self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                 b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
                return
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            upstream = socket.create_connection((host, int(port)))
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            self.tunnel(self.connection, upstream)
            return
        url = urlsplit(target)
        body = b""
        length = next((int(v) for n, v in headers if n.lower() == "content-length"), 0)
        if length:
            body = self.rfile.read(length)
        upstream = socket.create_connection((url.hostname, url.port or 80))
        path = url.path + ("?" + url.query if url.query else "")
        out = "%s %s HTTP/1.1\r\n" % (method, path or "/")
        for n, v in headers:
            if n.lower() in ("proxy-authorization", "proxy-connection", "connection"):
                continue
            out += "%s: %s\r\n" % (n, v)
        out += "Connection: close\r\nVia: quenda-test-proxy\r\n\r\n"
        upstream.sendall(out.encode("latin-1") + body)
        # Relay the answer and end the client's connection with it.
        while True:
            chunk = upstream.recv(65536)
            if not chunk:
                break
            self.wfile.write(chunk)
        upstream.close()

    @staticmethod
    def tunnel(a, b):
        sockets = [a, b]
        try:
            while True:
                ready, _, _ = select.select(sockets, [], [], 30)
                if not ready:
                    return
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (b if s is a else a).sendall(data)
        except OSError:
            return
        finally:
            b.close()


class ProxyServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--ss-cert")
    parser.add_argument("--ss-key")
    parser.add_argument("--proxy-auth", default="")
    args = parser.parse_args()

    ports = {"http": make_server().server_address[1]}
    if args.cert:
        ports["https"] = make_server(args.cert, args.key).server_address[1]
    if args.ss_cert:
        ports["selfsigned"] = make_server(args.ss_cert, args.ss_key).server_address[1]
    ProxyHandler.credentials = args.proxy_auth
    proxy = ProxyServer(("127.0.0.1", 0), ProxyHandler)
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    ports["proxy"] = proxy.server_address[1]
    print(json.dumps(ports), flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
