"""The plumbing every site of the demo platform shares: strict request parsing, routing by path
and method, pages from templates, static files, error pages and request logging.

The sites themselves (their handlers and shared state) are in sites.py.
"""

import html
import http.server
import ipaddress
import os
import re
import socketserver
import string
import sys
import time
import traceback
from http import HTTPStatus
from http.cookies import CookieError, SimpleCookie
from urllib.parse import parse_qsl, unquote, urlsplit

HERE = os.path.dirname(os.path.realpath(__file__))
TEMPLATE_DIR = os.path.join(HERE, 'site', 'templates')
STATIC_ROOT = os.path.join(HERE, 'site', 'static')

SITE_TITLES = {
    'official': 'Lumdera 官方网站',
    'recharge': 'Zentapa 充值中心',
    'contact': 'Zentapa 在线客服',
}

MAX_BODY = 64 * 1024
SESSION_COOKIE = 'zentapa_session'

HTML_TYPE = 'text/html; charset=utf-8'
STATIC_TYPES = {
    '.css': 'text/css; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.svg': 'image/svg+xml; charset=utf-8',
    '.png': 'image/png',
}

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
