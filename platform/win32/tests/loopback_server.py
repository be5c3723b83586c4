#!/usr/bin/env python3
"""Runs a command beside a small HTTP server on the loopback interface that records the request
target of every request it receives, one per line, byte for byte as sent.

    loopback_server.py [--log FILE] [--port N] [--timeout S] -- COMMAND [ARG...]

The command finds the server through LUMDERA_LOOPBACK_PORT and the log through
LUMDERA_LOOPBACK_LOG (the log's path as a Wine program names it, on drive Z:). The server answers
every GET with a small page, but for targets under /lumdera/silent/, which it receives and never
answers: it holds the connection until it stops, a minute at most. Port 0, the default, takes any free port. Without --log the log is a
temporary file, removed at the end. The exit status is the command's, or 124 when it outlived the
timeout.
"""
import argparse
import http.server
import os
import subprocess
import sys
import tempfile
import threading

SILENT = "/lumdera/silent/"
SILENT_HOLD_SECONDS = 60
PAGE = b"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body>ok</body></html>\n"


def make_handler(log_path, lock, stopping):
    class Handler(http.server.BaseHTTPRequestHandler):
        def _record(self):
            # http.server decodes the request line as Latin-1, so this gives back the bytes sent.
            with lock, open(log_path, "ab") as log:
                log.write(self.path.encode("latin-1", "replace") + b"\n")

        def do_GET(self):
            self._record()
            if self.path.startswith(SILENT):
                stopping.wait(SILENT_HOLD_SECONDS)
                self.close_connection = True
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(PAGE)))
            self.end_headers()
            self.wfile.write(PAGE)

        def do_HEAD(self):
            self._record()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.end_headers()

        def log_message(self, *args):
            pass

    return Handler


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--log")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")

    log_path = args.log
    if not log_path:
        handle, log_path = tempfile.mkstemp(prefix="lumdera-loopback-", suffix=".log")
        os.close(handle)
    open(log_path, "wb").close()
    stopping = threading.Event()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port),
                                             make_handler(log_path, threading.Lock(), stopping))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    env = dict(os.environ)
    env["LUMDERA_LOOPBACK_PORT"] = str(server.server_address[1])
    env["LUMDERA_LOOPBACK_LOG"] = wine_path(log_path)
    try:
        status = subprocess.run(command, env=env, timeout=args.timeout).returncode
    except subprocess.TimeoutExpired:
        print(f"loopback_server.py: {command[0]} still ran after {args.timeout} s", file=sys.stderr)
        status = 124
    finally:
        stopping.set()
        server.shutdown()
        server.server_close()
        if not args.log:
            os.remove(log_path)
    return status


if __name__ == "__main__":
    sys.exit(main())
