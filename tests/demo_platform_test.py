#!/usr/bin/python3
"""End-to-end checks of demo_platform/server.py over real sockets.

Run: /usr/bin/python3 tests/demo_platform_test.py
"""

import html
import html.parser
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from http.cookies import SimpleCookie
from urllib.parse import parse_qsl, quote, urlencode, urljoin, urlsplit

import pydoc_data

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER = os.path.join(ROOT, 'demo_platform', 'server.py')
STATIC_DIR = os.path.join(ROOT, 'demo_platform', 'site', 'static')
# A stylesheet outside the site folder that ships with every Python: it has a
# type the server does serve, so only the path checks stand between it and a client.
OUTSIDE_CSS = os.path.join(os.path.dirname(pydoc_data.__file__), '_pydoc.css')
FREE_PORTS = ['--official-port', '0', '--recharge-port', '0', '--contact-port', '0']
HTML_TYPE = 'text/html; charset=utf-8'
FORM_TYPE = {'Content-Type': 'application/x-www-form-urlencoded'}
GAME_SCRIPT_RE = re.compile(r'window\.location\.href\s*=\s*("(?:[^"\\]|\\.)*")')
# Text that must never reach a client: file contents from outside the site
# folder, or template placeholders left unfilled.
LEAKS = ('root:x:', 'ThreadingHTTPServer', '${')


class DemoServer:
    """The server as a subprocess on free ports, ready once its ready file exists."""

    def __init__(self, *extra):
        self.dir = tempfile.TemporaryDirectory()
        self.ready_file = os.path.join(self.dir.name, 'ready.json')
        self.log = open(os.path.join(self.dir.name, 'stderr.log'), 'w+b')
        self.proc = subprocess.Popen(
            [sys.executable, '-B', SERVER, *FREE_PORTS, '--ready-file', self.ready_file, *extra],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log)
        try:
            self.ports = self._wait_ready()
        except BaseException:
            self.close()
            raise

    def _wait_ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError('server exited with %s:\n%s'
                                     % (self.proc.returncode, self.stderr()))
            try:
                with open(self.ready_file, encoding='utf-8') as f:
                    text = f.read()
            except FileNotFoundError:
                text = ''
            if text.endswith('\n'):
                return json.loads(text)
            time.sleep(0.02)
        raise AssertionError('server not ready after 10 s:\n' + self.stderr())

    def stderr(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read().decode('utf-8', 'replace')

    def stop(self, signum=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(signum)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

    def close(self):
        self.stop()
        self.log.close()
        self.dir.cleanup()


class Page(html.parser.HTMLParser):
    """Elements of an HTML page: by id, in order, with their text and open ancestors."""

    VOID = {'meta', 'link', 'input', 'img', 'br', 'hr', 'source', 'area', 'base', 'col', 'wbr'}

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.elements = []
        self.by_id = {}
        self._open = []
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        element = {'tag': tag, 'attrs': dict(attrs), 'text': '',
                   'ancestors': [e['attrs'].get('id') for e in self._open]}
        self.elements.append(element)
        if 'id' in element['attrs']:
            self.by_id[element['attrs']['id']] = element
        if tag not in self.VOID:
            self._open.append(element)

    def handle_endtag(self, tag):
        for index in range(len(self._open) - 1, -1, -1):
            if self._open[index]['tag'] == tag:
                del self._open[index:]
                break

    def handle_data(self, data):
        for element in self._open:
            element['text'] += data

    def get(self, element_id):
        if element_id not in self.by_id:
            raise AssertionError('no element with id %r' % element_id)
        return self.by_id[element_id]


def fetch(port, method, target, body=None, headers=None):
    conn = http.client.HTTPConnection('127.0.0.1', port, timeout=5)
    try:
        conn.request(method, target, body=body, headers=headers or {})
        response = conn.getresponse()
        data = response.read()
        return response.status, response.headers, data.decode('utf-8', 'replace')
    finally:
        conn.close()


def raw_exchange(port, data):
    """Send bytes as they are and read until the server closes the connection."""
    with socket.create_connection(('127.0.0.1', port), timeout=5) as sock:
        sock.sendall(data)
        chunks = []
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    return b''.join(chunks)


def query_pairs(address):
    return parse_qsl(urlsplit(address).query, keep_blank_values=True)


class DemoPlatformTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = DemoServer('--quiet')
        cls.addClassCleanup(cls.server.close)
        cls.ports = cls.server.ports

    def get(self, site, target, headers=None):
        return fetch(self.ports[site], 'GET', target, headers=headers)

    def login(self, fields, host=None):
        headers = dict(FORM_TYPE)
        if host is not None:
            headers['Host'] = host
        return fetch(self.ports['official'], 'POST', '/login/index.php',
                     body=urlencode(fields), headers=headers)

    def game_address(self, text):
        """The address the success page sends the browser to, checked to be the same in script and link."""
        match = GAME_SCRIPT_RE.search(text)
        self.assertIsNotNone(match, 'no window.location.href assignment')
        from_script = json.loads(match.group(1))
        from_link = Page(text).get('game-link')['attrs']['href']
        self.assertEqual(from_script, from_link)
        return from_script

    def test_login_form_has_the_fields_a_driver_uses(self):
        status, headers, text = self.get('official', '/login/index.php')
        self.assertEqual(status, 200)
        self.assertEqual(headers['Content-Type'], HTML_TYPE)
        self.assertEqual(headers['Cache-Control'], 'no-store')
        page = Page(text)
        form = page.get('login-form')
        self.assertEqual(form['attrs'].get('method', '').lower(), 'post')
        self.assertEqual(form['attrs'].get('action'), '/login/index.php')
        for element_id, kind in (('username', 'text'), ('password', 'password')):
            field = page.get(element_id)
            self.assertEqual((field['tag'], field['attrs'].get('name'), field['attrs'].get('type')),
                             ('input', element_id, kind))
            self.assertIn('login-form', field['ancestors'])
        submit = page.get('login-submit')
        self.assertEqual((submit['tag'], submit['attrs'].get('type')), ('button', 'submit'))
        self.assertIn('login-form', submit['ancestors'])
        servers = page.get('server-select')
        self.assertEqual(servers['attrs'].get('href'), '/login/servers.php')
        self.assertEqual(servers['text'].strip(), '选择服务器')
        # The page's own context menu has to stay reachable.
        self.assertNotIn('contextmenu', text.lower())

    def test_login_sets_httponly_session_and_sends_browser_to_game(self):
        status, headers, text = self.login({'username': '<b>星</b>', 'password': 'pw'})
        self.assertEqual(status, 200)
        self.assertIn('登录成功', text)
        self.assertNotIn('<b>星</b>', text)
        self.assertIn('&lt;b&gt;星&lt;/b&gt;', text)
        cookies = headers.get_all('Set-Cookie')
        self.assertEqual(len(cookies), 1)
        self.assertRegex(cookies[0], r'(?i);\s*HttpOnly\b')
        (name, morsel), = SimpleCookie(cookies[0]).items()
        self.assertGreaterEqual(len(morsel.value), 16)

        address = self.game_address(text)
        parts = urlsplit(address)
        self.assertEqual((parts.scheme, parts.hostname, parts.port, parts.path),
                         ('http', '127.0.0.1', self.ports['official'], '/game/play.php'))
        pairs = query_pairs(address)
        self.assertEqual([key for key, _ in pairs], ['server', 'game', 'token'])
        self.assertEqual(dict(pairs)['server'], '1')
        self.assertEqual(dict(pairs)['game'], 'lmdr')
        self.assertTrue(dict(pairs)['token'])
        self.assertNotIn(morsel.value, address, 'the HttpOnly session must not leak into the address')

        target = parts.path + '?' + parts.query
        status, _, game = self.get('official', target, {'Cookie': '%s=%s' % (name, morsel.value)})
        self.assertEqual(status, 200)
        self.assertIn('<b>星</b>', Page(game).get('hud-player')['text'])
        _, _, anonymous = self.get('official', target)
        self.assertIn('游客', Page(anonymous).get('hud-player')['text'])

        _, again, _ = self.login({'username': 'alice', 'password': 'pw'})
        self.assertNotEqual(SimpleCookie(again['Set-Cookie'])[name].value, morsel.value)

    def test_game_address_trusts_only_our_own_host_header(self):
        official, recharge = self.ports['official'], self.ports['recharge']
        ours = '127.0.0.1:%d' % official
        cases = [
            ('localhost:%d' % official, 'localhost:%d' % official),
            (ours, ours),
            ('evil.example:%d' % official, ours),
            ('localhost:%d' % recharge, ours),
            ('127.0.0.2:%d' % official, ours),
            ('127.0.0.1', ours),
            ('', ours),
        ]
        for host, expected in cases:
            with self.subTest(host=host):
                status, _, text = self.login({'username': 'a', 'password': 'b'}, host=host)
                self.assertEqual(status, 200)
                self.assertEqual(urlsplit(self.game_address(text)).netloc, expected)

    def test_incomplete_credentials_are_refused(self):
        cases = [
            {'username': '', 'password': ''},
            {'username': 'alice', 'password': ''},
            {'username': '', 'password': 'secret'},
            {'username': '   ', 'password': 'secret'},
            {'password': 'secret'},
            {'username': 'alice'},
        ]
        for fields in cases:
            with self.subTest(fields=fields):
                status, headers, text = self.login(fields)
                self.assertIn(status, (200, 400))
                self.assertIsNone(headers['Set-Cookie'])
                self.assertNotIn('game=lmdr', text)
                page = Page(text)
                self.assertTrue(page.get('login-error')['text'].strip())
                page.get('login-submit')

    def test_body_of_exactly_64_kib_is_still_accepted(self):
        prefix = 'username=a&password=b&pad='
        body = prefix + 'x' * (64 * 1024 - len(prefix))
        status, headers, _ = fetch(self.ports['official'], 'POST', '/login/index.php',
                                   body=body, headers=FORM_TYPE)
        self.assertEqual(status, 200)
        self.assertIsNotNone(headers['Set-Cookie'])

    def test_server_list_frame_leads_to_game_inside_the_frame(self):
        _, _, text = self.get('official', '/login/servers.php')
        frame = Page(text).get('server-frame')
        self.assertEqual((frame['tag'], frame['attrs'].get('src')), ('iframe', '/login/serverlist.php'))

        status, _, listing = self.get('official', '/login/serverlist.php')
        self.assertEqual(status, 200)
        link = Page(listing).get('server-2')
        self.assertEqual((link['tag'], link['attrs'].get('target')), ('a', '_self'))
        address = urljoin('http://127.0.0.1:%d/login/serverlist.php' % self.ports['official'],
                          link['attrs']['href'])
        self.assertEqual(urlsplit(address).path, '/game/play.php')
        pairs = query_pairs(address)
        self.assertEqual([key for key, _ in pairs], ['server', 'game', 'token'])
        self.assertEqual(dict(pairs)['server'], '2')
        self.assertEqual(dict(pairs)['game'], 'lmdr')
        self.assertTrue(dict(pairs)['token'].startswith('guest-'))

        parts = urlsplit(address)
        status, _, game = self.get('official', parts.path + '?' + parts.query)
        self.assertEqual(status, 200)
        self.assertIn('2', Page(game).get('hud-server')['text'])

    def test_game_page_shows_server_and_shortened_token(self):
        token = 'abcdefghijklmnopqrstuvwxyz0123'
        status, headers, text = self.get('official',
                                         '/game/play.php?server=7&game=lmdr&token=' + token)
        self.assertEqual((status, headers['Content-Type']), (200, HTML_TYPE))
        page = Page(text)
        title = next(e for e in page.elements if e['tag'] == 'title')
        self.assertIn('Lumdera', title['text'])
        self.assertEqual(page.get('game-canvas')['tag'], 'canvas')
        self.assertIn('7', page.get('hud-server')['text'])
        self.assertIn(token[:6], page.get('hud-token')['text'])
        self.assertNotIn(token, text)

    def test_recharge_and_contact_pages_at_the_client_addresses(self):
        status, _, text = self.get('recharge', '/?payway=1&name=lmdr')
        self.assertEqual(status, 200)
        self.assertIn('充值中心', text)
        status, _, text = self.get('contact', '/msgrd?v=3&uin=800012345&site=qq&menu=yes')
        self.assertEqual(status, 200)
        self.assertEqual(Page(text).get('contact-title')['text'].strip(), '客服 800012345')

    def test_official_site_serves_the_launcher_screenshot_the_metainfo_links_to(self):
        with open(os.path.join(ROOT, 'resources', 'linux', 'screenshots', 'launcher.png'), 'rb') as f:
            committed = f.read()
        conn = http.client.HTTPConnection('127.0.0.1', self.ports['official'], timeout=5)
        try:
            conn.request('GET', '/client/screenshots/launcher.png')
            response = conn.getresponse()
            self.assertEqual((response.status, response.headers['Content-Type']), (200, 'image/png'))
            self.assertEqual(response.read(), committed)
        finally:
            conn.close()
        self.assertEqual(self.get('recharge', '/client/screenshots/launcher.png')[0], 404)

    def test_pages_use_only_assets_the_server_has(self):
        pages = [
            ('official', '/'),
            ('official', '/login/index.php'),
            ('official', '/login/servers.php'),
            ('official', '/login/serverlist.php'),
            ('official', '/game/play.php?server=1&game=lmdr&token=t'),
            ('recharge', '/?payway=1&name=lmdr'),
            ('contact', '/msgrd?v=3&uin=800012345&site=qq&menu=yes'),
            ('contact', '/no-such-page'),
        ]
        for site, target in pages:
            _, _, text = self.get(site, target)
            for element in Page(text).elements:
                attrs = element['attrs']
                reference = attrs.get('src') or (attrs.get('href') if element['tag'] == 'link' else None)
                if not reference:
                    continue
                with self.subTest(page=target, asset=reference):
                    self.assertTrue(reference.startswith('/'), 'assets must come from this server')
                    status, _, _ = self.get(site, reference)
                    self.assertEqual(status, 200)

    def test_refused_requests(self):
        traversal = (400, 404)
        with open(OUTSIDE_CSS, encoding='utf-8') as f:
            outside_text = f.read().strip()[:60]
        self.assertTrue(outside_text)
        outside = os.path.relpath(os.path.realpath(OUTSIDE_CSS), os.path.realpath(STATIC_DIR))
        self.assertTrue(outside.startswith('..'))
        cases = [
            ('official', 'GET', '/static/' + outside, traversal, None),
            ('official', 'GET', '/static/' + outside.replace('.', '%2e'), traversal, None),
            ('official', 'GET', '/static/' + quote(outside, safe=''), traversal, None),
            ('recharge', 'GET', '/static/' + outside.replace('/', '%2f'), traversal, None),
            # site, method, target, accepted statuses, text the error detail must contain
            ('official', 'GET', '/../../etc/passwd', traversal, None),
            ('official', 'GET', '/%2e%2e/%2e%2e/etc/passwd', traversal, None),
            ('official', 'GET', '/site/../../server.py', traversal, None),
            ('official', 'GET', '/static/../server.py', traversal, None),
            ('official', 'GET', '/static/%2e%2e/%2e%2e/server.py', traversal, None),
            ('official', 'GET', '/static/..%2f..%2fserver.py', traversal, None),
            ('official', 'GET', '/static/%2e%2e%5c%2e%2e%5cserver.py', traversal, None),
            ('official', 'GET', '/static/..%252f..%252fserver.py', traversal, None),
            ('official', 'GET', '/static/%2e%2e/%2e%2e/http_site.py', traversal, None),
            ('recharge', 'GET', '/static/..%2f..%2fsites.py', traversal, None),
            ('official', 'GET', '/static/../templates/login.html', traversal, None),
            ('official', 'GET', '/static/zentapa.css%00.js', traversal, None),
            ('official', 'GET', '/static//etc/passwd', traversal, None),
            ('official', 'GET', '//etc/passwd', traversal, None),
            ('official', 'GET', 'http://127.0.0.1/static/../../server.py', (400,), None),
            ('official', 'GET', '/no-such-page.php', (404,), None),
            ('contact', 'GET', '/', (404,), None),
            ('official', 'PUT', '/login/index.php', (405,), None),
            ('official', 'DELETE', '/', (405,), None),
            ('official', 'POST', '/game/play.php?server=1&game=lmdr&token=t', (405,), None),
            ('recharge', 'GET', '/', (400,), 'payway=1&name=lmdr'),
            ('recharge', 'GET', '/?payway=2&name=lmdr', (400,), 'payway=1&name=lmdr'),
            ('recharge', 'GET', '/?payway=1&name=lmdr&payway=1', (400,), 'payway=1&name=lmdr'),
            ('recharge', 'GET', '/?payway=1&name=lmdr&extra=1', (400,), 'payway=1&name=lmdr'),
            ('contact', 'GET', '/msgrd?v=3&uin=80001a&site=qq&menu=yes', (400,), '参数 uin'),
            ('contact', 'GET', '/msgrd?v=3&site=qq&menu=yes', (400,), '参数 uin'),
            ('contact', 'GET', '/msgrd?v=3&uin=1&uin=2&site=qq&menu=yes', (400,), '参数 uin'),
            ('contact', 'GET', '/msgrd?v=2&uin=800012345&site=qq&menu=yes', (400,), '参数 v'),
            ('contact', 'GET', '/msgrd?v=3&uin=800012345&site=xx&menu=yes', (400,), '参数 site'),
            ('contact', 'GET', '/msgrd?v=3&uin=800012345&site=qq&menu=no', (400,), '参数 menu'),
            ('official', 'GET', '/game/play.php?server=1&game=other&token=t', (400,), '参数 game'),
            ('official', 'GET', '/game/play.php?server=x&game=lmdr&token=t', (400,), '参数 server'),
            ('official', 'GET', '/game/play.php?server=1&game=lmdr', (400,), '参数 token'),
            ('official', 'GET', '/game/play.php?server=1&game=lmdr&token=%3Cx%3E', (400,), '参数 token'),
        ]
        contact_names = ('v', 'uin', 'site', 'menu')
        for site, method, target, statuses, mention in cases:
            with self.subTest(site=site, method=method, target=target):
                status, headers, text = fetch(self.ports[site], method, target)
                self.assertIn(status, statuses)
                self.assertEqual(headers['Content-Type'], HTML_TYPE)
                for leak in LEAKS + (outside_text,):
                    self.assertNotIn(leak, text)
                if status == 405:
                    self.assertIn('GET', headers['Allow'])
                if mention:
                    detail = Page(text).get('error-detail')['text']
                    self.assertIn(mention, detail)
                    if site == 'contact':
                        for other in contact_names:
                            if '参数 ' + other != mention:
                                self.assertNotIn('参数 ' + other, detail)

    def test_malformed_and_oversized_requests(self):
        huge_post = (b'POST /login/index.php HTTP/1.1\r\nHost: 127.0.0.1\r\n'
                     b'Content-Type: application/x-www-form-urlencoded\r\n')
        cases = [
            (b'BLAH\r\n\r\n', 400),
            (b'GET /\r\n', 400),
            (b'GET /static/zentapa.css\x00 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', 400),
            (b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: abc\r\n\r\n', 400),
            (b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nx', 400),
            (b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n', 411),
            (huge_post + b'Content-Length: 65537\r\n\r\n', 413),
            # Refused before the client is invited to send the body.
            (huge_post + b'Content-Length: 1000000000\r\nExpect: 100-continue\r\n\r\n', 413),
        ]
        for data, expected in cases:
            with self.subTest(request=data[:60]):
                reply = raw_exchange(self.ports['official'], data)
                status_line = reply.split(b'\r\n', 1)[0]
                self.assertRegex(status_line, rb'^HTTP/1\.[01] %d ' % expected)


class CommandLineTest(unittest.TestCase):
    def test_non_loopback_bind_is_refused(self):
        for address in ('0.0.0.0', '192.168.1.20', '::', 'example.com', ''):
            with self.subTest(bind=address), tempfile.TemporaryDirectory() as folder:
                ready = os.path.join(folder, 'ready.json')
                result = subprocess.run(
                    [sys.executable, '-B', SERVER, *FREE_PORTS, '--bind', address,
                     '--ready-file', ready],
                    stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b'loopback', result.stderr)
                self.assertFalse(os.path.exists(ready))

    def test_new_windows_page_takes_the_login_address_only_when_asked_for(self):
        server = DemoServer('--quiet', '--new-windows-page')
        self.addCleanup(server.close)
        status, _, text = fetch(server.ports['official'], 'GET', '/login/index.php')
        self.assertEqual(status, 200)
        page = Page(text)
        self.assertEqual(page.get('blank-link')['attrs']['target'], '_blank')
        self.assertIn("window.open('/?opened=click')", page.get('open-button')['attrs']['onclick'])
        self.assertIn("window.open('/?opened=load')", text)
        self.assertIsNone(page.by_id.get('login-form'))

    def test_bench_pages_and_the_game_address_led_to_them_only_when_asked_for(self):
        with tempfile.TemporaryDirectory() as folder:
            pages = os.path.join(folder, 'pages')
            os.mkdir(pages)
            with open(os.path.join(pages, 'scene.html'), 'w', encoding='utf-8') as f:
                f.write('<p>scene</p>')
            with open(os.path.join(folder, 'secret.html'), 'w', encoding='utf-8') as f:
                f.write('root:x:')
            choice = os.path.join(folder, 'choice')
            server = DemoServer('--quiet', '--bench-pages', pages, '--play-redirect', choice)
            self.addCleanup(server.close)
            official = server.ports['official']
            play = '/game/play.php?server=1&game=lmdr&token=abc'
            status, headers, text = fetch(official, 'GET', '/bench/scene.html')
            self.assertEqual((status, headers['Content-Type'], text), (200, HTML_TYPE, '<p>scene</p>'))
            self.assertEqual(fetch(official, 'GET', '/bench/report?page=scene&event=key&at=1')[0], 204)
            for target in ('/bench/secret.html', '/bench/%2e%2e/secret.html', '/bench/../secret.html',
                           '/bench/Scene.html', '/bench/scene.txt', '/bench/'):
                status, _, text = fetch(official, 'GET', target)
                self.assertIn(status, (400, 404), target)
                self.assertNotIn('root:x:', text, target)
            self.assertEqual(fetch(server.ports['recharge'], 'GET', '/bench/scene.html')[0], 404)
            # No choice yet, then one, then one that is no bench page: the game page, the chosen
            # page, the game page again.
            self.assertEqual(fetch(official, 'GET', play)[0], 200)
            for written, expected in (('/bench/scene.html?n=5\n', 302), ('http://elsewhere/\n', 200)):
                with open(choice, 'w', encoding='utf-8') as f:
                    f.write(written)
                status, headers, _ = fetch(official, 'GET', play)
                self.assertEqual(status, expected, written)
                if status == 302:
                    self.assertEqual(headers['Location'],
                                     'http://127.0.0.1:%d/bench/scene.html?n=5' % official)
        plain = DemoServer('--quiet')
        self.addCleanup(plain.close)
        self.assertEqual(fetch(plain.ports['official'], 'GET', '/bench/report?page=x')[0], 404)

    def test_dead_link_leads_the_server_list_link_to_a_refused_port_only_when_asked_for(self):
        for options, dead in ((('--quiet',), False), (('--quiet', '--dead-link'), True)):
            with self.subTest(options=options):
                server = DemoServer(*options)
                self.addCleanup(server.close)
                _, _, text = fetch(server.ports['official'], 'GET', '/login/index.php')
                href = Page(text).get('server-select')['attrs']['href']
                if not dead:
                    self.assertEqual(href, '/login/servers.php')
                    continue
                parts = urlsplit(href)
                self.assertEqual(parts.hostname, '127.0.0.1')
                self.assertNotIn(parts.port, server.ports.values())
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(('127.0.0.1', parts.port), timeout=5).close()

    def test_request_log_times_each_request_on_the_monotonic_clock(self):
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, 'requests.log')
            server = DemoServer('--quiet', '--request-log', log)
            self.addCleanup(server.close)
            official = server.ports['official']
            before = time.monotonic()
            # The pages a driver times report their own load event.
            for target, page in (('/login/index.php', 'login'),
                                 ('/game/play.php?server=1&game=lmdr&token=t', 'play')):
                with self.subTest(page=page):
                    self.assertIn("'/loaded?page=%s&at='" % page, fetch(official, 'GET', target)[2])
            for page in ('login', 'play'):
                status, _, _ = fetch(official, 'GET', '/loaded?page=%s&at=1734500000000' % page)
                self.assertEqual(status, 204)
            for target in ('/loaded?page=login', '/loaded?page=Login&at=1', '/loaded?page=x&at=now'):
                with self.subTest(target=target):
                    self.assertEqual(fetch(official, 'GET', target)[0], 400)
            status, _, _ = fetch(server.ports['recharge'], 'POST', '/?payway=1&name=lmdr')
            after = time.monotonic()
            self.assertEqual(server.stop(), 0)
            with open(log, encoding='utf-8') as f:
                lines = [line.split(' ', 3) for line in f.read().splitlines()]
            self.assertEqual([line[1:] for line in lines], [
                ['official', 'GET', '/login/index.php'],
                ['official', 'GET', '/game/play.php?server=1&game=lmdr&token=t'],
                ['official', 'GET', '/loaded?page=login&at=1734500000000'],
                ['official', 'GET', '/loaded?page=play&at=1734500000000'],
                ['official', 'GET', '/loaded?page=login'],
                ['official', 'GET', '/loaded?page=Login&at=1'],
                ['official', 'GET', '/loaded?page=x&at=now'],
                ['recharge', 'POST', '/?payway=1&name=lmdr'],
            ])
            times = [float(line[0]) for line in lines]
            self.assertEqual(times, sorted(times))
            self.assertTrue(before <= times[0] and times[-1] <= after, (before, times, after))

    def test_signals_stop_the_server_cleanly(self):
        for signum, extra, logs_requests in ((signal.SIGINT, (), True),
                                             (signal.SIGTERM, ('--quiet',), False)):
            with self.subTest(signal=signum.name, args=extra):
                server = DemoServer(*extra)
                self.addCleanup(server.close)
                status, _, _ = fetch(server.ports['official'], 'GET', '/favicon.ico')
                self.assertEqual(status, 204)
                self.assertEqual(server.stop(signum), 0)
                self.assertFalse(os.path.exists(server.ready_file))
                self.assertEqual('GET /favicon.ico' in server.stderr(), logs_requests)
                self.assertNotIn('Traceback', server.stderr())


if __name__ == '__main__':
    unittest.main()
