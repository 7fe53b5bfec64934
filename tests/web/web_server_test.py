"""The page's preview server (scripts/lib/web_server.py) as a browser and a
person meet it: over real sockets on the loopback, and started as scripts/web
starts it."""
import gzip
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, 'scripts', 'lib', 'web_server.py')
sys.path.insert(0, os.path.dirname(SERVER))
import web_server  # noqa: E402

class Quiet(web_server.Handler):
    def log_message(self, *args):
        pass


PAGE = b'<!doctype html><title>t</title>' + b'x' * 2000


class Site:
    """A small site in a scratch folder, served in this process on a free port."""

    def __enter__(self):
        self.scratch = tempfile.TemporaryDirectory(prefix='pcbox-web-server-')
        self.dir = os.path.realpath(self.scratch.name)
        for name, data in (('index.html', PAGE), ('page.js', b'let a = 1;\n' * 100)):
            with open(os.path.join(self.dir, name), 'wb') as f:
                f.write(data)
            with open(os.path.join(self.dir, name + '.gz'), 'wb') as f:
                f.write(gzip.compress(data))
        self.errors = []
        self.server = web_server.Server(self.dir, 0)
        self.server.RequestHandlerClass = Quiet
        self.server.handle_error = self.record_error(self.server.handle_error)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def record_error(self, handle_error):
        def record(request, address):
            before = sys.stderr
            sys.stderr = Capture(self.errors)
            try:
                handle_error(request, address)
            finally:
                sys.stderr = before
        return record

    def __exit__(self, *rest):
        self.server.shutdown()
        self.server.server_close()
        self.scratch.cleanup()

    def get(self, path, headers=None, method='GET'):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        try:
            connection.putrequest(method, path, skip_accept_encoding=True)
            for key, value in (headers or {}).items():
                connection.putheader(key, value)
            connection.endheaders()
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def raw(self, request):
        with socket.create_connection(('127.0.0.1', self.port), timeout=10) as s:
            s.sendall(request)
            return s.recv(65536)


class Capture:
    def __init__(self, lines):
        self.lines = lines

    def write(self, text):
        self.lines.append(text)

    def flush(self):
        pass


class ServedFiles(unittest.TestCase):
    def test_paths(self):
        cases = [
            ('/', 200), ('/index.html', 200), ('/page.js?v=1', 200), ('/page.js.gz', 404),
            ('/index.html/', 404), ('/page.js/', 404), ('/../index.html', 404),
            ('/nothing.html', 404), ('/%69ndex.html', 200), ('/%ff', 400),
        ]
        with Site() as site:
            for path, status in cases:
                with self.subTest(path=path):
                    self.assertEqual(site.get(path)[0], status)

    def test_a_nul_in_the_path_is_a_bad_request(self):
        with Site() as site:
            for request in (b'GET /index.html%00.js HTTP/1.1\r\n\r\n', b'GET /index\x00.html HTTP/1.1\r\n\r\n'):
                with self.subTest(request=request):
                    self.assertTrue(site.raw(request).startswith(b'HTTP/1.1 400'))
            self.assertEqual(site.errors, [])

    def test_gzip_only_where_it_is_accepted(self):
        cases = [
            ('gzip', True), ('gzip, deflate, br', True), ('br;q=1.0, gzip;q=0.8', True), ('*', True),
            ('', False), ('gzip;q=0', False), ('gzip; q=0.0', False), ('deflate', False),
            ('*;q=0', False), ('*, gzip;q=0', False), ('gzip;q=0, *', False), ('identity', False),
        ]
        with Site() as site:
            for header, gzipped in cases:
                with self.subTest(header=header):
                    status, headers, body = site.get('/index.html', {'Accept-Encoding': header} if header else {})
                    self.assertEqual(status, 200)
                    self.assertEqual(headers.get('Content-Encoding') == 'gzip', gzipped)
                    self.assertEqual(gzip.decompress(body) if gzipped else body, PAGE)

    def test_a_file_asked_again_unchanged_is_not_modified(self):
        with Site() as site:
            for encoding in ('gzip', 'identity'):
                with self.subTest(encoding=encoding):
                    status, headers, _ = site.get('/index.html', {'Accept-Encoding': encoding})
                    self.assertEqual(status, 200)
                    tag, modified = headers['ETag'], headers['Last-Modified']
                    for asked in ({'If-None-Match': tag}, {'If-None-Match': 'W/' + tag}, {'If-None-Match': '"x", ' + tag},
                                  {'If-Modified-Since': modified}):
                        status, again, body = site.get('/index.html', {'Accept-Encoding': encoding, **asked})
                        self.assertEqual((status, body, again['ETag']), (304, b'', tag), asked)
                    self.assertEqual(site.get('/index.html', {'If-None-Match': '"other"'})[0], 200)
            # The plain and the gzip bytes are told apart.
            plain = site.get('/index.html')[1]['ETag']
            packed = site.get('/index.html', {'Accept-Encoding': 'gzip'})[1]['ETag']
            self.assertNotEqual(plain, packed)
            self.assertEqual(site.get('/index.html', {'If-None-Match': plain, 'Accept-Encoding': 'gzip'})[0], 200)
            # A changed file is sent again.
            time.sleep(0.01)
            with open(os.path.join(site.dir, 'index.html'), 'ab') as f:
                f.write(b'!')
            os.remove(os.path.join(site.dir, 'index.html.gz'))
            self.assertEqual(site.get('/index.html', {'If-None-Match': plain})[0], 200)

    def test_head_sends_no_body(self):
        with Site() as site:
            status, headers, body = site.get('/page.js', method='HEAD')
            self.assertEqual((status, body, headers['Content-Type']), (200, b'', 'text/javascript'))


class Connections(unittest.TestCase):
    def test_an_idle_connection_is_closed(self):
        with Site() as site:
            site.server.RequestHandlerClass = type('Quick', (Quiet,), {'timeout': 0.3})
            with socket.create_connection(('127.0.0.1', site.port), timeout=10) as s:
                start = time.monotonic()
                self.assertEqual(s.recv(100), b'')
                self.assertLess(time.monotonic() - start, 5)
            self.assertEqual(site.errors, [])

    def test_the_backlog_holds_a_hundred_connects(self):
        self.assertGreaterEqual(web_server.Server.request_queue_size, 100)
        with Site() as site:
            sockets = [socket.create_connection(('127.0.0.1', site.port), timeout=10) for _ in range(100)]
            try:
                for s in sockets:
                    s.sendall(b'GET /page.js HTTP/1.1\r\nConnection: close\r\n\r\n')
                for s in sockets:
                    self.assertTrue(s.recv(100).startswith(b'HTTP/1.1 200'))
            finally:
                for s in sockets:
                    s.close()

    def test_a_client_that_leaves_mid_answer_is_no_error(self):
        with Site() as site:
            big = os.urandom(8 << 20)
            with open(os.path.join(site.dir, 'big.data'), 'wb') as f:
                f.write(big)
            for _ in range(3):
                s = socket.create_connection(('127.0.0.1', site.port), timeout=10)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b'\x01\x00\x00\x00\x00\x00\x00\x00')
                s.sendall(b'GET /big.data HTTP/1.1\r\n\r\n')
                s.recv(10)
                s.close()  # a reset, with most of the answer unsent
            time.sleep(0.5)
            self.assertEqual(site.get('/page.js')[0], 200)
            self.assertEqual(site.errors, [])


class Started(unittest.TestCase):
    """As scripts/web starts it: one line and a failing exit for a port it cannot use."""

    def start(self, port):
        with tempfile.TemporaryDirectory(prefix='pcbox-web-server-') as site:
            env = dict(os.environ, PCBOX_WEB_PORT=port)
            return subprocess.run([sys.executable, SERVER, site], env=env, capture_output=True, text=True, timeout=20)

    def test_a_bad_port_is_one_line(self):
        for port in ('abc', '', '-1', '0', '65536', '80x', ' 80'):
            with self.subTest(port=port):
                run = self.start(port)
                self.assertNotEqual(run.returncode, 0)
                self.assertEqual(run.stderr, f"web: PCBOX_WEB_PORT is '{port}', not a port number (1 to 65535)\n")

    def test_a_port_in_use_is_one_line(self):
        with socket.socket() as taken:
            taken.bind(('127.0.0.1', 0))
            taken.listen()
            port = taken.getsockname()[1]
            run = self.start(str(port))
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(run.stderr,
                         f'web: port {port} is in use: stop what serves there, or set PCBOX_WEB_PORT to another\n')


if __name__ == '__main__':
    unittest.main()
