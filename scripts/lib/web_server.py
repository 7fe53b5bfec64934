"""The page's own small server: build-web/site/ on the loopback, each file sent
gzip-compressed (from the FILE.gz that `scripts/web build` made beside it) to
a browser that accepts gzip, with its own type; nothing outside the folder."""
import http.server
import os
import sys

TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
         '.css': 'text/css', '.wasm': 'application/wasm', '.data': 'application/octet-stream',
         '.webmanifest': 'application/manifest+json', '.png': 'image/png'}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send(body=True)

    def do_HEAD(self):
        self.send(body=False)

    def send(self, body):
        name = self.path.split('?', 1)[0].split('#', 1)[0]
        name = 'index.html' if name == '/' else name.lstrip('/')
        site = self.server.site
        path = os.path.realpath(os.path.join(site, name))
        if not path.startswith(site + os.sep) or not os.path.isfile(path) or name.endswith('.gz'):
            self.send_error(404)
            return
        encoding = None
        accepted = [p.split(';')[0].strip() for p in self.headers.get('Accept-Encoding', '').split(',')]
        if 'gzip' in accepted and os.path.isfile(path + '.gz'):
            path, encoding = path + '.gz', 'gzip'
        with open(path, 'rb') as f:
            data = f.read()
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(os.path.splitext(name)[1], 'application/octet-stream'))
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Cache-Control', 'no-cache')
        self.end_headers()
        if body:
            self.wfile.write(data)


def main():
    site, port = os.path.realpath(sys.argv[1]), int(sys.argv[2])
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler)
    server.site = site
    print(f'Serving it at http://localhost:{port}/ (Ctrl-C stops)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
