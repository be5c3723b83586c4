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
The sites are in sites.py, the HTTP plumbing they share in http_site.py.
Python 3 standard library only.
"""

import argparse
import ipaddress
import json
import os
import signal
import socket
import sys
import threading
import time

# The modules beside this script are imported from the source tree, which must stay as checked
# out: no __pycache__ folders in it, whoever runs the server.
sys.dont_write_bytecode = True
# Python puts the script's own folder first on sys.path, except under -I or -P.
HERE = os.path.dirname(os.path.realpath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

from http_site import DemoServer, format_host
from sites import (CONTACT_QUERY, DEFAULT_PORTS, HANDLERS, RECHARGE_QUERY,
                   SITES, Platform)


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
