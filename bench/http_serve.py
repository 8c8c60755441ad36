#!/usr/bin/env python3
"""Serves the files of a directory over HTTP on 127.0.0.1 for the HTTP
benchmark, with sendfile so that the server is not what is measured.

usage: http_serve.py DIR PORTFILE [MODE]   (writes the chosen port to PORTFILE)

MODE (default ok) makes it a primary that fails for the native package
(files ending in .zip), for the mirrors' benchmark: 503 answers 503 Service
Unavailable; stall sends the first half, then nothing (the client's time-out
ends it). Every other file is served whole.
"""
import http.server
import os
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path = os.path.join(self.server.root, self.path.lstrip("/"))
        if ".." in self.path or not os.path.isfile(path):
            self.send_error(404)
            return
        package = path.endswith(".zip")
        if package and self.server.mode == "503":
            self.send_error(503)
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        with open(path, "rb") as f:
            if package and self.server.mode == "stall":
                self.wfile.write(f.read(size // 2))
                self.wfile.flush()
                time.sleep(600)
                return
            offset = 0
            while offset < size:
                sent = os.sendfile(self.connection.fileno(), f.fileno(), offset, size - offset)
                if sent <= 0:
                    break
                offset += sent
        self.close_connection = True

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = sys.argv[1]
    server.mode = sys.argv[3] if len(sys.argv) > 3 else "ok"
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
