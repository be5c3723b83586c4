#!/usr/bin/python3
"""Local stand-in for the Zentapa web sites, so a default client build works offline.

One process, three sites, one loopback port each:

  official  http://127.0.0.1:18080/              front page
            http://127.0.0.1:18080/login/index.php  login form (POST logs in)
            http://127.0.0.1:18080/login/servers.php  server list inside a frame
            http://127.0.0.1:18080/game/play.php?server=1&game=lmdr&token=...
            http://127.0.0.1:18080/client/screenshots/launcher.png  the launcher's picture
  recharge  http://127.0.0.1:18081/?payway=1&name=lmdr
  contact   http://127.0.0.1:18082/msgrd?v=3&uin=800012345&site=qq&menu=yes

Usage:
  /usr/bin/python3 demo_platform/server.py [--official-port N]
      [--recharge-port N] [--contact-port N] [--bind 127.0.0.1]
      [--ready-file PATH] [--request-log PATH] [--new-windows-page] [--dead-link]
      [--quiet] [--bench-pages DIR] [--play-redirect FILE]

Port 0 lets the system choose a free port. Once all three ports listen, the
actual ports are printed on stdout as one JSON line, e.g.
{"official": 18080, "recharge": 18081, "contact": 18082}, and the same line
is written to the ready file (which is removed again on a clean exit).

The login and game pages report their load event to /loaded?page=NAME&at=MS.
With --request-log, every request is appended to that file as one line,
"SECONDS SITE METHOD TARGET", SECONDS being CLOCK_MONOTONIC when the request
line arrived, so a driver on this machine can time page loads on its own clock.
With --new-windows-page, the login address serves a test page instead of the
form: it asks for new windows on load (web addresses and others), by a link
with target=_blank and by window.open on a click, for the client's tests.
For the desktop benchmark's game pages, --bench-pages serves the .html and .js
files of DIR at /bench/NAME on the official site (and answers their reports to
/bench/report, which only the request log keeps), and --play-redirect sends the
game address to the /bench/ address FILE holds, read at each request, while it
holds one: the client's game window opens on the game address as ever.
With --dead-link, the login form's server list link leads instead to a
loopback port where nothing answers (a socket the server holds bound and does
not listen on, so that connections to it are refused), for the client's tests
of a page that cannot be reached.
Python 3 standard library only.
"""

import argparse
import collections
import html
import http.server
import ipaddress
import json
import os
import re
import secrets
import signal
import socket
import socketserver
import string
import sys
import threading
import time
import traceback
from http import HTTPStatus
from http.cookies import CookieError, SimpleCookie
from urllib.parse import parse_qsl, unquote, urlsplit

HERE = os.path.dirname(os.path.realpath(__file__))
# The software centre's picture of the launcher, which the Linux client's metainfo links to on
# the official site.
LAUNCHER_SCREENSHOT = os.path.join(HERE, '..', 'resources', 'linux', 'screenshots', 'launcher.png')
TEMPLATE_DIR = os.path.join(HERE, 'site', 'templates')
STATIC_ROOT = os.path.join(HERE, 'site', 'static')

SITES = ('official', 'recharge', 'contact')
DEFAULT_PORTS = {'official': 18080, 'recharge': 18081, 'contact': 18082}
SITE_TITLES = {
    'official': 'Lumdera 官方网站',
    'recharge': 'Zentapa 充值中心',
    'contact': 'Zentapa 在线客服',
}

GAME_CODE = 'lmdr'
RECHARGE_QUERY = 'payway=1&name=' + GAME_CODE
CONTACT_UIN = '800012345'
CONTACT_QUERY = 'v=3&uin=' + CONTACT_UIN + '&site=qq&menu=yes'

MAX_BODY = 64 * 1024
MAX_USERNAME = 32
MAX_SESSIONS = 1000
SESSION_COOKIE = 'zentapa_session'

HTML_TYPE = 'text/html; charset=utf-8'
STATIC_TYPES = {
    '.css': 'text/css; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.svg': 'image/svg+xml; charset=utf-8',
    '.png': 'image/png',
}
BENCH_TYPES = {'.html': HTML_TYPE, '.js': STATIC_TYPES['.js']}
BENCH_NAME_RE = re.compile(r'[a-z0-9-]{1,64}\.(html|js)')

SERVER_RE = re.compile(r'[1-9][0-9]{0,2}')
TOKEN_RE = re.compile(r'[A-Za-z0-9_-]{1,128}')
UIN_RE = re.compile(r'[0-9]{1,15}')
LENGTH_RE = re.compile(r'[0-9]{1,19}')
PAGE_NAME_RE = re.compile(r'[a-z]{1,32}')
LOAD_TIME_RE = re.compile(r'[0-9]{1,16}')

ERROR_TITLES = {
    400: '请求无效',
    404: '页面不存在',
    405: '不支持的请求方法',
    411: '缺少 Content-Length',
    413: '请求体过大',
    414: '地址过长',
    415: '不支持的内容类型',
    431: '请求头过大',
    500: '服务器内部错误',
    505: '不支持的 HTTP 版本',
}


class HttpError(Exception):
    def __init__(self, status, detail, headers=()):
        super().__init__(detail)
        self.status = status
        self.detail = detail
        self.headers = list(headers)


class Raw(str):
    """Markup that is already safe and goes into a template unescaped."""


def render(name, **values):
    with open(os.path.join(TEMPLATE_DIR, name), encoding='utf-8') as f:
        text = f.read()
    safe = {key: value if isinstance(value, Raw) else html.escape(str(value))
            for key, value in values.items()}
    # substitute() rather than safe_substitute(): a placeholder without a
    # value is a bug we want to see as a 500, not as "$name" on the page.
    return string.Template(text).substitute(safe).encode('utf-8')


def js_string(text):
    # Only "<" can end the surrounding <script> element early.
    return json.dumps(text).replace('<', '\\u003c').replace('>', '\\u003e')


def format_host(ip):
    return '[%s]' % ip if ip.version == 6 else str(ip)


def printable(text):
    return ''.join(c if c.isprintable() else '\\x%02x' % ord(c) for c in text)


def query_params(query, expected):
    """Return {name: value} for exactly the expected names, each given once.

    The client's addresses are fixed strings, so an extra, repeated or
    missing parameter is far more likely a client bug than something to
    tolerate silently.
    """
    try:
        pairs = parse_qsl(query, keep_blank_values=True, errors='strict',
                          max_num_fields=32)
    except ValueError:
        raise HttpError(400, '查询字符串无法解析')
    values = {}
    for name, value in pairs:
        if name not in expected:
            raise HttpError(400, '未知参数 %s' % name)
        if name in values:
            raise HttpError(400, '参数 %s 重复出现' % name)
        values[name] = value
    for name in expected:
        if name not in values:
            raise HttpError(400, '缺少参数 %s' % name)
    return values


class Platform:
    """State shared by the three sites."""

    def __init__(self, quiet, request_log=None, new_windows_page=False, bench_pages=None,
                 play_redirect=None, dead_link=None):
        self.quiet = quiet
        self.request_log = request_log
        self.new_windows_page = new_windows_page
        self.bench_pages = bench_pages
        self.play_redirect = play_redirect
        self.dead_link = dead_link
        self.ports = {}
        self._sessions = collections.OrderedDict()
        self._sessions_lock = threading.Lock()
        self._log_lock = threading.Lock()

    def new_session(self, username):
        token = secrets.token_urlsafe(24)
        with self._sessions_lock:
            self._sessions[token] = username
            while len(self._sessions) > MAX_SESSIONS:
                self._sessions.popitem(last=False)
        return token

    def session_user(self, token):
        with self._sessions_lock:
            return self._sessions.get(token)

    def record_request(self, arrived, site, method, target):
        if self.request_log is None:
            return
        line = '%.6f %s %s %s\n' % (arrived, site, printable(method), printable(target))
        with self._log_lock:
            if self.request_log is not None:
                self.request_log.write(line)
                self.request_log.flush()

    def close_request_log(self):
        # Under the lock: a handler thread still finishing must not write to a closed file.
        with self._log_lock:
            if self.request_log is not None:
                self.request_log.close()
                self.request_log = None

    def log(self, line, always=False):
        if self.quiet and not always:
            return
        with self._log_lock:
            sys.stderr.write(line + '\n')
            sys.stderr.flush()


class DemoServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, address, handler, platform, family):
        self.address_family = family
        self.platform = platform
        super().__init__(address, handler)

    def server_bind(self):
        # HTTPServer.server_bind looks up the FQDN of the address, which can
        # stall on a machine without working DNS; the name is never used.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


class SiteHandler(http.server.BaseHTTPRequestHandler):
    site = None
    routes = {}
    common_routes = {'/favicon.ico': {'GET': 'get_favicon'},
                     '/loaded': {'GET': 'get_loaded'}}

    protocol_version = 'HTTP/1.1'
    # The stdlib default (HTTP/0.9) would make errors on a broken request
    # line go out without a status line.
    default_request_version = 'HTTP/1.0'
    server_version = 'ZentapaDemo/1.0'
    timeout = 15
    # A response goes out as two writes (head, then body); with Nagle's algorithm the body of
    # every answer on a kept-alive connection waits for the client's delayed ACK of the head,
    # 40 ms on Linux, which no production web server makes its visitors wait.
    disable_nagle_algorithm = True

    @property
    def platform(self):
        return self.server.platform

    def version_string(self):
        return self.server_version

    # ---- request plumbing -------------------------------------------------

    def handle_one_request(self):
        # Same as the stdlib loop, except that every method goes through
        # dispatch(): unknown methods must get 405, not 501.
        self._responded = False
        try:
            self.raw_requestline = self.rfile.readline(65537)
            arrived = time.monotonic()
            if len(self.raw_requestline) > 65536:
                self.requestline = ''
                self.request_version = 'HTTP/1.0'
                self.command = ''
                self.send_error_page(414, '请求行超过 64 KiB')
                return
            if not self.raw_requestline:
                self.close_connection = True
                return
            if not self.parse_request():
                return
            self.platform.record_request(arrived, self.site, self.command, self.path)
            self.dispatch()
            self.wfile.flush()
        except (TimeoutError, ConnectionError):
            self.close_connection = True

    def parse_request(self):
        words = self.raw_requestline.split()
        if len(words) == 2:
            # HTTP/0.9 has no headers, so its answer could not say 400.
            self.command = None
            self.requestline = printable(
                self.raw_requestline.decode('latin-1').rstrip('\r\n'))
            self.request_version = 'HTTP/1.0'
            self.send_error_page(400, '请求行缺少 HTTP 版本')
            return False
        return super().parse_request()

    def handle_expect_100(self):
        # Refuse an oversized body before the client starts sending it.
        try:
            self.declared_body_length()
        except HttpError as exc:
            self.send_error_page(exc.status, exc.detail, exc.headers)
            return False
        return super().handle_expect_100()

    def dispatch(self):
        try:
            path, query = self.split_target()
            body = self.read_body(self.declared_body_length())
            methods = self.find_route(path)
            if methods is None:
                raise HttpError(404, '没有这个页面：%s' % path)
            name = methods.get('GET' if self.command == 'HEAD' else self.command)
            if name is None:
                allowed = set(methods)
                if 'GET' in allowed:
                    allowed.add('HEAD')
                raise HttpError(405, '此地址不支持 %s 请求' % self.command,
                                [('Allow', ', '.join(sorted(allowed)))])
            getattr(self, name)(path, query, body)
        except HttpError as exc:
            self.send_error_page(exc.status, exc.detail, exc.headers)
        except (TimeoutError, ConnectionError):
            raise
        except Exception:
            self.log_error('unhandled error for %r:\n%s', self.requestline,
                           traceback.format_exc())
            if self._responded:
                self.close_connection = True
            else:
                self.send_error_page(500, '服务器处理请求时出错')

    def split_target(self):
        target = self.path
        if not target.startswith('/'):
            raise HttpError(400, '请求目标必须是以 / 开头的路径')
        raw_path, _, query = target.partition('?')
        try:
            path = unquote(raw_path, errors='strict')
        except UnicodeDecodeError:
            raise HttpError(400, '路径不是有效的 UTF-8')
        if '\\' in path or any(ord(c) < 0x20 or ord(c) == 0x7f for c in path):
            raise HttpError(400, '路径含有不允许的字符')
        # Checked after decoding so that %2e%2e and ..%2f count as well.
        if any(segment in ('.', '..') for segment in path.split('/')):
            raise HttpError(400, '路径不能含有 . 或 .. 段')
        return path, query

    def declared_body_length(self):
        if self.headers.get('Transfer-Encoding') is not None:
            raise HttpError(411, '请求体请用 Content-Length 发送')
        values = [v.strip() for v in self.headers.get_all('Content-Length') or []]
        if not values:
            return 0
        if len(set(values)) != 1 or not LENGTH_RE.fullmatch(values[0]):
            raise HttpError(400, 'Content-Length 无效')
        length = int(values[0])
        if length > MAX_BODY:
            raise HttpError(413, '请求体不能超过 %d 字节' % MAX_BODY)
        return length

    def read_body(self, length):
        if not length:
            return b''
        data = self.rfile.read(length)
        if len(data) != length:
            self.close_connection = True
            raise HttpError(400, '请求体不完整')
        return data

    def find_route(self, path):
        if path.startswith('/static/'):
            return {'GET': 'get_static'}
        if self.site == 'official' and self.platform.bench_pages and path.startswith('/bench/'):
            return {'GET': 'get_bench'}
        return self.routes.get(path) or self.common_routes.get(path)

    def respond(self, status, body, content_type, cache='no-store', headers=()):
        self._responded = True
        self.send_response(status)
        if content_type:
            self.send_header('Content-Type', content_type)
        if status not in (204, 304):
            self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', cache)
        self.send_header('X-Content-Type-Options', 'nosniff')
        for key, value in headers:
            self.send_header(key, value)
        self.end_headers()
        if self.command != 'HEAD' and body:
            self.wfile.write(body)

    def respond_page(self, template, headers=(), **values):
        self.respond(200, render(template, **values), HTML_TYPE, headers=headers)

    def send_error(self, code, message=None, explain=None):
        # Also reached from the stdlib's own request-line and header checks.
        self.send_error_page(code, message or '')

    def send_error_page(self, status, detail, headers=()):
        status = HTTPStatus(status)
        title = ERROR_TITLES.get(status, status.phrase)
        try:
            body = render('error.html', code=int(status), title=title,
                          detail=detail, site=SITE_TITLES[self.site])
        except (OSError, KeyError, ValueError):
            body = ('<!DOCTYPE html><meta charset="utf-8"><title>%d</title>'
                    '<p id="error-detail">%s</p>'
                    % (status, html.escape(detail))).encode('utf-8')
        # The body may not have been read; the connection cannot be reused.
        self.close_connection = True
        self.respond(status, body, HTML_TYPE,
                     headers=[('Connection', 'close')] + list(headers))

    def log_message(self, format, *args):
        self.platform.log(self._log_line(format % args))

    def log_error(self, format, *args):
        self.platform.log(self._log_line(format % args), always=True)

    def _log_line(self, text):
        return '[%s] %s [%s] %s' % (self.site, self.address_string(),
                                    self.log_date_time_string(), printable(text))

    # ---- helpers for pages ------------------------------------------------

    def link_host(self):
        """The host part for absolute links, spelled as the browser knows us.

        Keeping the browser's spelling (localhost vs 127.0.0.1) keeps
        host-only cookies working across the jump to the game address. A
        Host header that does not name this very loopback address and port
        is ignored, so a forged header cannot point the game window
        somewhere else.
        """
        local = ipaddress.ip_address(self.connection.getsockname()[0])
        fallback = format_host(local)
        value = (self.headers.get('Host') or '').strip()
        try:
            parts = urlsplit('//' + value)
            name, port = parts.hostname, parts.port
        except ValueError:
            return fallback
        if not name or port != self.server.server_address[1]:
            return fallback
        if name == 'localhost' and local.is_loopback:
            return 'localhost'
        try:
            ip = ipaddress.ip_address(name)
        except ValueError:
            return fallback
        return format_host(ip) if ip == local else fallback

    def site_address(self, site, path_and_query):
        return 'http://%s:%d%s' % (self.link_host(), self.platform.ports[site],
                                   path_and_query)

    def session_user(self):
        try:
            cookie = SimpleCookie(self.headers.get('Cookie') or '')
        except CookieError:
            return None
        morsel = cookie.get(SESSION_COOKIE)
        return self.platform.session_user(morsel.value) if morsel else None

    # ---- pages every site has --------------------------------------------

    def get_favicon(self, path, query, body):
        self.respond(204, b'', None, cache='max-age=86400')

    def get_loaded(self, path, query, body):
        # The page's load report: only its arrival time in the request log matters.
        params = query_params(query, ('page', 'at'))
        if not PAGE_NAME_RE.fullmatch(params['page']) or not LOAD_TIME_RE.fullmatch(params['at']):
            raise HttpError(400, '参数 page 应为小写字母，at 应为毫秒数')
        self.respond(204, b'', None)

    def get_static(self, path, query, body):
        relative = path[len('/static/'):]
        parts = relative.split('/')
        content_type = STATIC_TYPES.get(os.path.splitext(relative)[1].lower())
        if not relative or content_type is None or any(
                not part or part.startswith('.') for part in parts):
            raise HttpError(404, '没有这个文件：%s' % path)
        root = os.path.realpath(STATIC_ROOT)
        full = os.path.realpath(os.path.join(root, *parts))
        # realpath resolves symlinks too, so a link out of the folder fails here.
        if os.path.commonpath([full, root]) != root or not os.path.isfile(full):
            raise HttpError(404, '没有这个文件：%s' % path)
        with open(full, 'rb') as f:
            data = f.read()
        self.respond(200, data, content_type, cache='no-cache')


class OfficialHandler(SiteHandler):
    site = 'official'
    routes = {
        '/': {'GET': 'get_front'},
        '/login/index.php': {'GET': 'get_login', 'POST': 'post_login'},
        '/login/servers.php': {'GET': 'get_servers'},
        '/login/serverlist.php': {'GET': 'get_server_list'},
        '/game/play.php': {'GET': 'get_play'},
        '/client/screenshots/launcher.png': {'GET': 'get_launcher_screenshot'},
    }

    def get_launcher_screenshot(self, path, query, body):
        with open(LAUNCHER_SCREENSHOT, 'rb') as f:
            self.respond(200, f.read(), 'image/png', cache='no-cache')

    def get_front(self, path, query, body):
        self.respond_page(
            'front.html',
            recharge_url=self.site_address('recharge', '/?' + RECHARGE_QUERY),
            contact_url=self.site_address('contact', '/msgrd?' + CONTACT_QUERY))

    def get_login(self, path, query, body):
        if self.platform.new_windows_page:
            self.respond_page('new_windows.html')
            return
        self.send_login_form('', None)

    def send_login_form(self, username, error):
        if error:
            error_html = Raw('<p class="form-error" id="login-error" role="alert">%s</p>'
                             % html.escape(error))
        else:
            error_html = Raw('')
        # Refusals answer 200: some embedded engines replace 4xx bodies with
        # their own error page, which would hide the message from the user.
        self.respond_page('login.html', username=username, error=error_html,
                          servers_href=self.platform.dead_link or '/login/servers.php')

    def post_login(self, path, query, body):
        content_type = (self.headers.get('Content-Type') or '').split(';')[0]
        if content_type.strip().lower() != 'application/x-www-form-urlencoded':
            raise HttpError(415, '登录表单应以 application/x-www-form-urlencoded 提交')
        try:
            fields = dict(parse_qsl(body.decode('utf-8'), keep_blank_values=True,
                                    errors='strict', max_num_fields=32))
        except ValueError:
            raise HttpError(400, '登录表单无法解析')
        username = fields.get('username', '').strip()
        password = fields.get('password', '')
        if not username and not password:
            error = '请输入账号和密码'
        elif not username:
            error = '请输入账号'
        elif not password:
            error = '请输入密码'
        elif len(username) > MAX_USERNAME:
            error = '账号不能超过 %d 个字符' % MAX_USERNAME
        elif not username.isprintable():
            error = '账号含有不允许的字符'
        else:
            error = None
        if error:
            self.send_login_form(username, error)
            return
        session = self.platform.new_session(username)
        # A separate ticket for the address: the session value stays in the
        # HttpOnly cookie and never shows up in addresses or logs.
        ticket = secrets.token_urlsafe(16)
        game_url = self.site_address(
            'official', '/game/play.php?server=1&game=%s&token=%s' % (GAME_CODE, ticket))
        cookie = '%s=%s; Path=/; HttpOnly; SameSite=Lax' % (SESSION_COOKIE, session)
        self.respond_page('login_ok.html', headers=[('Set-Cookie', cookie)],
                          username=username, game_url=game_url,
                          game_url_js=Raw(js_string(game_url)))

    def get_servers(self, path, query, body):
        self.respond_page('servers.html')

    def get_server_list(self, path, query, body):
        self.respond_page('serverlist.html', token='guest-' + secrets.token_urlsafe(9))

    def get_bench(self, path, query, body):
        name = path[len('/bench/'):]
        if name == 'report':
            self.respond(204, b'', None)
            return
        match = BENCH_NAME_RE.fullmatch(name)
        full = os.path.join(self.platform.bench_pages, name)
        if not match or not os.path.isfile(full):
            raise HttpError(404, '没有这个文件：%s' % path)
        with open(full, 'rb') as f:
            self.respond(200, f.read(), BENCH_TYPES['.' + match.group(1)])

    def bench_redirect(self):
        if not self.platform.play_redirect:
            return None
        try:
            with open(self.platform.play_redirect, encoding='utf-8') as f:
                target = f.read().strip()
        except FileNotFoundError:
            return None
        return target if target.startswith('/bench/') else None

    def get_play(self, path, query, body):
        target = self.bench_redirect()
        if target:
            self.respond(302, b'', None, headers=[('Location', self.site_address('official', target))])
            return
        params = query_params(query, ('server', 'game', 'token'))
        if not SERVER_RE.fullmatch(params['server']):
            raise HttpError(400, '参数 server 应为 1 到 999 的服务器编号')
        if params['game'] != GAME_CODE:
            raise HttpError(400, '参数 game 应为 %s' % GAME_CODE)
        token = params['token']
        if not TOKEN_RE.fullmatch(token):
            raise HttpError(400, '参数 token 只能含字母、数字、- 和 _（最多 128 个）')
        short = token if len(token) <= 12 else token[:6] + '…' + token[-4:]
        player = self.session_user()
        self.respond_page('play.html', server=params['server'], token_short=short,
                          player=player if player else '游客')


class RechargeHandler(SiteHandler):
    site = 'recharge'
    routes = {'/': {'GET': 'get_recharge'}}

    def get_recharge(self, path, query, body):
        try:
            params = query_params(query, ('payway', 'name'))
        except HttpError:
            params = None
        if params != {'payway': '1', 'name': GAME_CODE}:
            raise HttpError(400, '充值页面的地址应为 /?%s' % RECHARGE_QUERY)
        self.respond_page('recharge.html', game=GAME_CODE)


class ContactHandler(SiteHandler):
    site = 'contact'
    routes = {'/msgrd': {'GET': 'get_contact'}}

    def get_contact(self, path, query, body):
        params = query_params(query, ('v', 'uin', 'site', 'menu'))
        if params['v'] != '3':
            raise HttpError(400, '参数 v 应为 3')
        if not UIN_RE.fullmatch(params['uin']):
            raise HttpError(400, '参数 uin 应为数字客服号')
        if params['site'] != 'qq':
            raise HttpError(400, '参数 site 应为 qq')
        if params['menu'] != 'yes':
            raise HttpError(400, '参数 menu 应为 yes')
        self.respond_page('contact.html', uin=params['uin'])


HANDLERS = {'official': OfficialHandler, 'recharge': RechargeHandler,
            'contact': ContactHandler}


class StopServer(Exception):
    pass


def port_number(text):
    try:
        port = int(text)
    except ValueError:
        port = -1
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError('%r is not a port number (0-65535)' % text)
    return port


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description='Local demo of the Zentapa web sites (loopback only).')
    for site in SITES:
        parser.add_argument('--%s-port' % site, type=port_number,
                            default=DEFAULT_PORTS[site], metavar='N',
                            help='port of the %s site (default %d, 0 = any free port)'
                            % (site, DEFAULT_PORTS[site]))
    parser.add_argument('--bind', default='127.0.0.1', metavar='ADDRESS',
                        help='loopback IP address to listen on (default 127.0.0.1)')
    parser.add_argument('--ready-file', metavar='PATH',
                        help='write the ports as one JSON line here once all sites listen')
    parser.add_argument('--request-log', metavar='PATH',
                        help='append every request with its monotonic arrival time here')
    parser.add_argument('--new-windows-page', action='store_true',
                        help='serve a page that asks for new windows at the login address')
    parser.add_argument('--bench-pages', metavar='DIR',
                        help="serve DIR's .html and .js files at /bench/ (the benchmark's games)")
    parser.add_argument('--play-redirect', metavar='FILE',
                        help='send the game address to the /bench/ address FILE holds')
    parser.add_argument('--dead-link', action='store_true',
                        help="lead the login form's server list link where nothing answers")
    parser.add_argument('--quiet', action='store_true',
                        help='do not log requests')
    args = parser.parse_args(argv)
    try:
        address = ipaddress.ip_address(args.bind)
    except ValueError:
        address = None
    if address is None or not address.is_loopback or getattr(address, 'scope_id', None):
        parser.error('--bind %r is not a loopback IP address; this server only '
                     'listens on loopback (for example 127.0.0.1 or ::1)' % args.bind)
    args.bind = address
    fixed = [getattr(args, '%s_port' % site) for site in SITES]
    fixed = [port for port in fixed if port]
    if len(fixed) != len(set(fixed)):
        parser.error('the three sites need three different ports')
    return args


def remove_file(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def write_ready_file(path, line):
    # Written under another name and renamed, so a waiting script never
    # reads half a line.
    temporary = '%s.%d.tmp' % (path, os.getpid())
    with open(temporary, 'w', encoding='utf-8') as f:
        f.write(line + '\n')
    os.replace(temporary, path)


def request_stop(signum, frame):
    # A second signal ends the process at once, in case shutdown hangs.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    raise StopServer()


def main(argv=None):
    args = parse_args(argv)
    request_log = None
    if args.request_log:
        try:
            request_log = open(args.request_log, 'a', encoding='utf-8')
        except OSError as exc:
            print('demo_platform: cannot open the request log %s: %s'
                  % (args.request_log, exc.strerror or exc), file=sys.stderr)
            return 1
    family = socket.AF_INET6 if args.bind.version == 6 else socket.AF_INET
    dead_link = None
    if args.dead_link:
        # Bound for the server's life and never listened on: the port is refused, and no other
        # program can take it meanwhile.
        dead_socket = socket.socket(family, socket.SOCK_STREAM)
        dead_socket.bind((str(args.bind), 0))
        dead_link = 'http://%s:%d/' % (format_host(args.bind), dead_socket.getsockname()[1])
    platform = Platform(quiet=args.quiet, request_log=request_log,
                        new_windows_page=args.new_windows_page,
                        bench_pages=os.path.realpath(args.bench_pages) if args.bench_pages else None,
                        play_redirect=args.play_redirect, dead_link=dead_link)
    if args.ready_file:
        # A file left over from an earlier run must not look like readiness.
        remove_file(args.ready_file)

    servers = {}
    for site in SITES:
        port = getattr(args, '%s_port' % site)
        try:
            servers[site] = DemoServer((str(args.bind), port), HANDLERS[site],
                                       platform, family)
        except OSError as exc:
            for server in servers.values():
                server.server_close()
            print('demo_platform: cannot listen on %s:%d for the %s site: %s'
                  % (format_host(args.bind), port, site, exc.strerror or exc),
                  file=sys.stderr)
            return 1
    platform.ports = {site: server.server_address[1] for site, server in servers.items()}

    running = []
    status = 0
    try:
        signal.signal(signal.SIGINT, request_stop)
        signal.signal(signal.SIGTERM, request_stop)
        for site, server in servers.items():
            thread = threading.Thread(target=server.serve_forever,
                                      kwargs={'poll_interval': 0.2},
                                      name='%s-site' % site, daemon=True)
            thread.start()
            running.append(server)
        line = json.dumps(platform.ports)
        if args.ready_file:
            write_ready_file(args.ready_file, line)
        try:
            print(line, flush=True)
        except (OSError, ValueError):
            pass
        host = format_host(args.bind)
        platform.log('Zentapa demo platform is ready (Ctrl-C to stop):\n'
                     '  official  http://%s:%d/login/index.php\n'
                     '  recharge  http://%s:%d/?%s\n'
                     '  contact   http://%s:%d/msgrd?%s'
                     % (host, platform.ports['official'],
                        host, platform.ports['recharge'], RECHARGE_QUERY,
                        host, platform.ports['contact'], CONTACT_QUERY))
        while True:
            time.sleep(3600)
    except (StopServer, KeyboardInterrupt):
        pass
    except OSError as exc:
        print('demo_platform: %s' % exc, file=sys.stderr)
        status = 1
    finally:
        for server in running:
            server.shutdown()
        for server in servers.values():
            server.server_close()
        if args.ready_file:
            remove_file(args.ready_file)
        if request_log is not None:
            platform.close_request_log()
    return status


if __name__ == '__main__':
    sys.exit(main())
