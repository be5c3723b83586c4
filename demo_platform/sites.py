"""The three sites of the demo platform (official, recharge, contact) and the state they share."""

import collections
import html
import json
import os
import re
import secrets
import sys
import threading
from urllib.parse import parse_qsl

from http_site import (HTML_TYPE, SESSION_COOKIE, STATIC_TYPES, HttpError, Raw, SiteHandler,
                       printable, query_params)

HERE = os.path.dirname(os.path.realpath(__file__))
# The software centre's picture of the launcher, which the Linux client's metainfo links to on
# the official site.
LAUNCHER_SCREENSHOT = os.path.join(HERE, '..', 'resources', 'linux', 'screenshots', 'launcher.png')

SITES = ('official', 'recharge', 'contact')
DEFAULT_PORTS = {'official': 18080, 'recharge': 18081, 'contact': 18082}

GAME_CODE = 'lmdr'
RECHARGE_QUERY = 'payway=1&name=' + GAME_CODE
CONTACT_UIN = '800012345'
CONTACT_QUERY = 'v=3&uin=' + CONTACT_UIN + '&site=qq&menu=yes'

MAX_USERNAME = 32
MAX_SESSIONS = 1000

BENCH_TYPES = {'.html': HTML_TYPE, '.js': STATIC_TYPES['.js']}
BENCH_NAME_RE = re.compile(r'[a-z0-9-]{1,64}\.(html|js)')

SERVER_RE = re.compile(r'[1-9][0-9]{0,2}')
TOKEN_RE = re.compile(r'[A-Za-z0-9_-]{1,128}')
UIN_RE = re.compile(r'[0-9]{1,15}')


def js_string(text):
    # Only "<" can end the surrounding <script> element early.
    return json.dumps(text).replace('<', '\\u003c').replace('>', '\\u003e')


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
