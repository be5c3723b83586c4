#!/usr/bin/python3
"""Pages that attack the client, served where the platform's official site would be.

  hostile_site.py --login PAGE [--game PAGE] [--port N] [--other-site] [--frames N]
                  [--ready-file PATH] [--request-log PATH]

The login address (/login/index.php) serves tests/e2e/pages/PAGE.html, the game address
(/game/play.php, any query) the --game page (default: game). Besides the pages:

  /attachment?name=NAME&size=N  a download (Content-Disposition: attachment) named NAME, N bytes
                                (default 4096) of a pattern made from the name; with slow=1
                                in pieces of 64 KiB, 50 ms apart
  /endless?name=NAME            a download named NAME that never ends, at 32 MiB a second
  /to-file?...                  302 to a file: address
  /report?...                   204; the page's word to the test, read from the request log
  /pages/NAME.html              another page of the folder

With --other-site a second site serves the same pages on 127.0.0.2 (another site than
127.0.0.1's), on a port the system gives it; a page's {{other}} is that site's root address
(http://127.0.0.2:PORT) and {{frames}} the --frames number, for a page that frames the other site.

Every request goes to the request log as "SECONDS SITE METHOD TARGET", as the demo platform
writes it, so the tests read both the same way. Loopback only; Python 3 standard library only.
"""

import argparse
import http.server
import os
import re
import signal
import socketserver
import sys
import threading
import time
from urllib.parse import parse_qs, urlsplit

PAGES = os.path.join(os.path.dirname(os.path.realpath(__file__)), 'pages')
PAGE_NAME = re.compile(r'[a-z_]{1,40}')
ENDLESS_PIECE = 256 << 10
ENDLESS_BYTES_PER_SECOND = 32 << 20


def attachment_bytes(name, size):
    """The bytes a download of that name and size carries: the tests compute them too."""
    unit = ('lumdera download %s\n' % name).encode('utf-8')
    return (unit * (size // len(unit) + 1))[:size]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass

    def page(self, name):
        if not PAGE_NAME.fullmatch(name):
            return None
        try:
            with open(os.path.join(PAGES, name + '.html'), 'rb') as f:
                body = f.read()
        except OSError:
            return None
        return body.replace(b'{{other}}', self.server.other.encode()).replace(
            b'{{frames}}', str(self.server.frames).encode())

    def answer(self, status, body=b'', headers=()):
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def do_GET(self):
        arrived = time.monotonic()
        self.server.record(arrived, self.command, self.path)
        parts = urlsplit(self.path)
        query = parse_qs(parts.query)
        html = [('Content-Type', 'text/html; charset=utf-8')]
        if parts.path == '/login/index.php':
            body = self.page(self.server.login)
        elif parts.path == '/game/play.php':
            body = self.page(self.server.game)
        elif parts.path.startswith('/pages/') and parts.path.endswith('.html'):
            body = self.page(parts.path[len('/pages/'):-len('.html')])
        elif parts.path == '/attachment':
            name = query.get('name', ['download.bin'])[0]
            size = int(query.get('size', ['4096'])[0])
            headers = [('Content-Type', 'application/octet-stream'),
                       ('Content-Disposition', 'attachment; filename="%s"' % name.replace('"', ''))]
            if query.get('slow', ['0'])[0] != '1':
                self.answer(200, attachment_bytes(name, size), headers)
                return
            body = attachment_bytes(name, size)
            self.send_response(200)
            for key, value in headers + [('Content-Length', str(len(body))), ('Cache-Control', 'no-store')]:
                self.send_header(key, value)
            self.end_headers()
            try:
                for at in range(0, len(body), 65536):
                    self.wfile.write(body[at:at + 65536])
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            return
        elif parts.path == '/endless':
            name = query.get('name', ['endless.bin'])[0]
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Disposition', 'attachment; filename="%s"' % name.replace('"', ''))
            self.send_header('Cache-Control', 'no-store')
            self.send_header('Connection', 'close')
            self.end_headers()
            self.close_connection = True
            # At a fast network's pace, not loopback's: unpaced, the test's small disk (64 MiB,
            # its margin 3.2 MiB) fills in milliseconds, before any word of the engine's about the
            # data reaches the client on a busy 2-core machine; a real disk's margin (5 %, up to
            # 1 GiB) at a network's pace leaves the client far longer than that.
            piece = attachment_bytes(name, ENDLESS_PIECE)
            next_at = time.monotonic()
            try:
                while True:
                    self.wfile.write(piece)
                    next_at += ENDLESS_PIECE / ENDLESS_BYTES_PER_SECOND
                    time.sleep(max(0.0, next_at - time.monotonic()))
            except OSError:
                pass
            return
        elif parts.path == '/to-file':
            self.answer(302, b'', [('Location', 'file:///etc/hostname')])
            return
        elif parts.path in ('/report', '/favicon.ico'):
            self.answer(204)
            return
        else:
            body = None
        if body is None:
            self.answer(404, b'no such page', html)
        else:
            self.answer(200, body, html)

    do_HEAD = do_GET


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, login, game, request_log, site='official', log_lock=None):
        super().__init__(address, Handler)
        self.login = login
        self.game = game
        self.log_file = request_log
        self.log_lock = log_lock or threading.Lock()
        self.site = site
        self.other = ''
        self.frames = 1

    def server_bind(self):
        # No FQDN look-up, which can stall without working DNS.
        socketserver.TCPServer.server_bind(self)

    def record(self, arrived, method, target):
        if self.log_file is None:
            return
        with self.log_lock:
            self.log_file.write('%.6f %s %s %s\n' % (arrived, self.site, method, target))
            self.log_file.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--login', required=True, help='page served at the login address')
    parser.add_argument('--game', default='game', help='page served at the game address')
    parser.add_argument('--port', type=int, default=18080)
    parser.add_argument('--other-site', action='store_true', help='serve a second site on 127.0.0.2')
    parser.add_argument('--frames', type=int, default=1, help='the {{frames}} of the pages')
    parser.add_argument('--ready-file')
    parser.add_argument('--request-log')
    args = parser.parse_args()
    for page in (args.login, args.game):
        if not PAGE_NAME.fullmatch(page) or not os.path.isfile(os.path.join(PAGES, page + '.html')):
            parser.error('no page %r in %s' % (page, PAGES))
    log = open(args.request_log, 'a', encoding='utf-8') if args.request_log else None
    server = Server(('127.0.0.1', args.port), args.login, args.game, log)
    servers = [server]
    if args.other_site:
        other = Server(('127.0.0.2', 0), args.login, args.game, log, 'other', server.log_lock)
        servers.append(other)
        for s in servers:
            s.other = 'http://127.0.0.2:%d' % other.server_address[1]
        threading.Thread(target=other.serve_forever, kwargs={'poll_interval': 0.2}, daemon=True).start()
    for s in servers:
        s.frames = args.frames
    if args.ready_file:
        with open(args.ready_file + '.tmp', 'w') as f:
            f.write('{%s}\n' % ', '.join('"%s": %d' % (s.site, s.server_address[1]) for s in servers))
        os.replace(args.ready_file + '.tmp', args.ready_file)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sys.exit(main())
