"""The page's own small server: build-web/site/ on the loopback, each file sent
gzip-compressed (from the FILE.gz that `scripts/web build` made beside it) to
a browser that accepts gzip, with its own type and a validator (ETag and
Last-Modified) that lets the browser ask again cheaply; nothing outside the
folder. Usage: web_server.py SITE_DIR, the port from PCBOX_WEB_PORT (8080)."""
import email.utils
import errno
import http.server
import os
import sys
import urllib.parse

TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
         '.css': 'text/css', '.wasm': 'application/wasm', '.data': 'application/octet-stream',
         '.json': 'application/json', '.webmanifest': 'application/manifest+json', '.png': 'image/png',
         '.svg': 'image/svg+xml'}
DEFAULT_PORT = 8080
# A connection that sends nothing for this long is closed, so idle ones hold no thread.
IDLE_SECONDS = 30
# Connections the kernel holds while the server is busy, as a browser opens many at once.
BACKLOG = 100
# The errors of a client that went away mid-answer: nothing to tell.
CLIENT_GONE = (ConnectionError, TimeoutError)


def accepts_gzip(header):
    """Whether an Accept-Encoding header lets the answer be gzip: gzip (or *)
    listed with a quality above 0, gzip's own entry deciding over *'s."""
    gzip = star = None
    for item in header.split(','):
        coding, *params = [part.strip() for part in item.split(';')]
        quality = 1.0
        for param in params:
            key, _, value = param.partition('=')
            if key.strip().lower() == 'q':
                try:
                    quality = float(value)
                except ValueError:
                    quality = 0.0
        coding = coding.lower()
        if coding in ('gzip', 'x-gzip'):
            gzip = quality if gzip is None else max(gzip, quality)
        elif coding == '*':
            star = quality
    if gzip is not None:
        return gzip > 0
    return star is not None and star > 0


def matches_etag(header, etag):
    """If-None-Match against our ETag: weak comparison, as a GET asks for."""
    if header.strip() == '*':
        return True
    bare = etag[2:] if etag.startswith('W/') else etag
    for tag in header.split(','):
        tag = tag.strip()
        if tag.startswith('W/'):
            tag = tag[2:]
        if tag == bare:
            return True
    return False


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    timeout = IDLE_SECONDS

    def do_GET(self):
        self.send(body=True)

    def do_HEAD(self):
        self.send(body=False)

    def file_name(self):
        """The site's file the path names, or None for a path that names none."""
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path, errors='strict')
        if path == '/':
            return 'index.html'
        # A path is a file's: a folder's (a trailing /) or an empty part names nothing here.
        if not path.startswith('/') or path.endswith('/') or '//' in path:
            return None
        return path[1:]

    def send(self, body):
        try:
            name = self.file_name()
        except UnicodeDecodeError:
            self.send_error(400, 'Bad escape in the path')
            return
        if '\0' in self.path or (name and '\0' in name):
            self.send_error(400, 'NUL in the path')
            return
        site = self.server.site
        path = os.path.realpath(os.path.join(site, name)) if name else ''
        if not name or not path.startswith(site + os.sep) or not os.path.isfile(path) or name.endswith('.gz'):
            self.send_error(404)
            return
        encoding = None
        if accepts_gzip(self.headers.get('Accept-Encoding', '')) and os.path.isfile(path + '.gz'):
            path, encoding = path + '.gz', 'gzip'
        with open(path, 'rb') as f:
            stat = os.fstat(f.fileno())
            # Each form of a file has its own tag: the plain and the gzip bytes differ.
            etag = '"%x-%x%s"' % (stat.st_size, stat.st_mtime_ns, '-gzip' if encoding else '')
            modified = email.utils.formatdate(stat.st_mtime, usegmt=True)
            if self.not_modified(etag, stat.st_mtime):
                self.send_response(304)
                self.send_validators(etag, modified)
                self.end_headers()
                return
            data = f.read()
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(os.path.splitext(name)[1], 'application/octet-stream'))
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.send_header('Content-Length', str(len(data)))
        self.send_validators(etag, modified)
        self.end_headers()
        if body:
            self.wfile.write(data)

    def not_modified(self, etag, mtime):
        asked = self.headers.get('If-None-Match')
        if asked is not None:
            return matches_etag(asked, etag)
        since = self.headers.get('If-Modified-Since')
        if since is None:
            return False
        try:
            when = email.utils.parsedate_to_datetime(since)
        except (TypeError, ValueError, IndexError):
            return False
        return when is not None and when.timestamp() >= int(mtime)

    def send_validators(self, etag, modified):
        self.send_header('ETag', etag)
        self.send_header('Last-Modified', modified)
        self.send_header('Vary', 'Accept-Encoding')
        # Always asked again, answered 304 while the file stays as it was.
        self.send_header('Cache-Control', 'no-cache')


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = BACKLOG
    daemon_threads = True

    def __init__(self, site, port):
        self.site = site
        super().__init__(('127.0.0.1', port), Handler)

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], CLIENT_GONE):
            return
        super().handle_error(request, client_address)


def port_from(text):
    """PCBOX_WEB_PORT as a port number, or None."""
    if not text.isdigit():
        return None
    port = int(text)
    return port if 1 <= port <= 65535 else None


def main():
    if len(sys.argv) != 2:
        print('usage: web_server.py SITE_DIR (the port from PCBOX_WEB_PORT)', file=sys.stderr)
        return 2
    site = os.path.realpath(sys.argv[1])
    text = os.environ.get('PCBOX_WEB_PORT', str(DEFAULT_PORT))
    port = port_from(text)
    if port is None:
        print(f"web: PCBOX_WEB_PORT is '{text}', not a port number (1 to 65535)", file=sys.stderr)
        return 2
    try:
        server = Server(site, port)
    except OSError as e:
        if e.errno == errno.EADDRINUSE:
            print(f'web: port {port} is in use: stop what serves there, or set PCBOX_WEB_PORT to another',
                  file=sys.stderr)
        else:
            print(f'web: cannot serve at port {port}: {e.strerror}', file=sys.stderr)
        return 1
    print(f'Serving it at http://localhost:{port}/ (Ctrl-C stops)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
