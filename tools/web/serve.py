#!/usr/bin/python3
"""Serves QOR's web site (make web-serve) as a static host should:

  tools/web/serve.py [--bind ADDR] [--port N] SITE

every file with its right type (application/wasm for the program, the
manifest's own type), compressed with brotli where the browser takes it and
python3-brotli is there, else gzip (the compressed bytes are kept while the
file is unchanged), and revalidated on every visit (Cache-Control: no-cache
with an ETag): the files' names do not change with a new build, and the
page's service worker keeps them for offline play. Port 0 takes a free
port; the line it prints names it ("... port N").
"""
import argparse
import gzip
import hashlib
import http.server
import io
import os
import sys
import threading

try:
    import brotli
except ImportError:  # python3-brotli: gzip only
    brotli = None

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.json': 'application/json',
    '.webmanifest': 'application/manifest+json',
    '.wasm': 'application/wasm',
    '.txt': 'text/plain; charset=utf-8',
    '.png': 'image/png',
    '.svg': 'image/svg+xml',
    '.ico': 'image/x-icon',
    '.gz': 'application/gzip',  # the fonts: the page unpacks them itself
    '.zip': 'application/zip',
    '.sf2': 'application/octet-stream',
    '.qor': 'application/octet-stream',
    '.mid': 'audio/midi',
    '.rec': 'text/plain; charset=utf-8',
    '.sav': 'application/octet-stream',
}
# Already compressed: sent as they are.
STORED = {'.gz', '.png', '.zip', '.ico'}
LARGEST_COMPRESSED = 64 << 20


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'  # one connection for the page's files
    cache = {}  # (path, encoding) -> (size, mtime, bytes)
    lock = threading.Lock()

    def log_message(self, format, *args):  # noqa: A002 (the base's name)
        if self.server.verbose:
            super().log_message(format, *args)

    def end_headers(self):
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('X-Content-Type-Options', 'nosniff')
        super().end_headers()

    def guess_type(self, path):
        ext = os.path.splitext(path)[1].lower()
        return TYPES.get(ext, 'application/octet-stream')

    def encoding(self, ext, size):
        if ext in STORED or size < 256 or size > LARGEST_COMPRESSED:
            return None
        accepted = [e.split(';')[0].strip() for e in
                    self.headers.get('Accept-Encoding', '').split(',')]
        if brotli and 'br' in accepted:
            return 'br'
        if 'gzip' in accepted:
            return 'gzip'
        return None

    def compressed(self, path, encoding, st):
        key = (path, encoding)
        with self.lock:
            kept = self.cache.get(key)
        if kept and kept[0] == st.st_size and kept[1] == st.st_mtime_ns:
            return kept[2]
        with open(path, 'rb') as f:
            raw = f.read()
        if encoding == 'br':
            body = brotli.compress(raw, quality=9)
        else:
            body = gzip.compress(raw, compresslevel=9, mtime=0)
        with self.lock:
            self.cache[key] = (st.st_size, st.st_mtime_ns, body)
        return body

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split('?')[0].endswith('/'):
                return super().send_head()  # the redirect to the folder's /
            path = os.path.join(path, 'index.html')
        if not os.path.isfile(path):
            self.send_error(404, 'File not found')
            return None
        st = os.stat(path)
        ext = os.path.splitext(path)[1].lower()
        encoding = self.encoding(ext, st.st_size)
        tag = '"%x-%x%s"' % (st.st_mtime_ns, st.st_size, '-' + encoding if encoding else '')
        if tag in [t.strip() for t in self.headers.get('If-None-Match', '').split(',')]:
            self.send_response(304)
            self.send_header('ETag', tag)
            self.send_header('Vary', 'Accept-Encoding')
            self.end_headers()
            return None
        try:
            body = self.compressed(path, encoding, st) if encoding else None
            f = None if body is not None else open(path, 'rb')
        except OSError:
            self.send_error(404, 'File not found')
            return None
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Length', str(len(body) if body is not None else st.st_size))
        self.send_header('Last-Modified', self.date_time_string(int(st.st_mtime)))
        self.send_header('ETag', tag)
        self.send_header('Vary', 'Accept-Encoding')
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.end_headers()
        return io.BytesIO(body) if body is not None else f


def main():
    ap = argparse.ArgumentParser(description='Serves QOR\'s web site.')
    ap.add_argument('--bind', default='127.0.0.1')
    ap.add_argument('--port', type=int, default=8000)
    ap.add_argument('--verbose', action='store_true', help='log every request')
    ap.add_argument('site')
    a = ap.parse_args()
    if not os.path.isdir(a.site):
        sys.exit('serve.py: there is no folder %s (make web builds the site)' % a.site)
    site = os.path.abspath(a.site)

    def handler(*args, **kw):
        return Handler(*args, directory=site, **kw)

    server = http.server.ThreadingHTTPServer((a.bind, a.port), handler)
    server.verbose = a.verbose
    host, port = server.server_address[:2]
    print('Serving %s on http://%s:%d/ (port %d; %s)' % (
        site, host, port, port, 'brotli or gzip' if brotli else 'gzip'), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
