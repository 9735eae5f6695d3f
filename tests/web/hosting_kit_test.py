#!/usr/bin/python3
"""The hosting kit on the built site: the zip passes its own check and the
check refuses what a game-hosting site would (each with its reason); the
server sends each file with its type, compressed as the browser asks, and
revalidates it; the single page carries every file it starts with.

  hosting_kit_test.py SITE BUILD_WEB OUT
Exit 0 when every check holds, 1 otherwise, 77 when the site is not built.
"""
import gzip
import http.client
import os
import re
import shutil
import subprocess
import sys
import zipfile

try:
    import brotli
except ImportError:  # the server then sends gzip
    brotli = None

site, build_web, out = (os.path.abspath(p) for p in sys.argv[1:4])
tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'web')
if not os.path.isfile(os.path.join(site, 'qor.wasm')):
    print('no web site in %s (make web builds it)' % site)
    sys.exit(77)
os.makedirs(out, exist_ok=True)
failures = []


def check(ok, what):
    print('%s %s' % ('ok  ' if ok else 'FAIL', what))
    if not ok:
        failures.append(what)


def zip_check(path):
    r = subprocess.run([os.path.join(tools, 'make_zip.py'), '--check', path],
                       capture_output=True, text=True, timeout=60)
    return r.returncode, r.stderr


# ---- the zip the build made, and zips a host would refuse
version_zip = [f for f in os.listdir(build_web) if re.match(r'qor-web-[0-9.]+\.zip$', f)]
check(len(version_zip) == 1, 'the build makes build-web/qor-web-VERSION.zip (%s)' % version_zip)
if version_zip:
    status, why = zip_check(os.path.join(build_web, version_zip[0]))
    check(status == 0, 'the zip passes its check %s' % why.strip())
with zipfile.ZipFile(os.path.join(build_web, version_zip[0])) as z:
    good = {i.filename: z.read(i) for i in z.infolist()}


def bad_zip(name, files):
    path = os.path.join(out, name + '.zip')
    with zipfile.ZipFile(path, 'w') as z:
        for n, data in files.items():
            z.writestr(n, data)
    return path


def without(*names):
    return {n: d for n, d in good.items() if n not in names}


many = dict(good)
many.update({'extra/%04d.txt' % i: b'' for i in range(1000)})
cases = [
    ('in-a-folder', {'qor/' + n: d for n, d in good.items()},
     r'no index.html at the root \(only qor/index.html\)'),
    ('no-wasm', without('qor.wasm'), r'qor.js asks for qor.wasm, which is not in the zip'),
    ('no-soundfont', without('soundfont/presets.json'), r'asks for soundfont/presets.json'),
    ('no-icon', without('icons/qor-512.png'), r'qor.webmanifest asks for icons/qor-512.png'),
    ('letter-case', dict(without('DEMO.QOR'), **{'demo.qor': good['DEMO.QOR']}),
     r'asks for DEMO.QOR, but the zip has demo.qor'),
    ('too-many', many, r'%d files, more than 1000' % len(many)),
    ('long-path', dict(good, **{'a/' + 'b' * 240: b''}), r'has 242 characters'),
    ('not-a-zip', None, r'cannot be read as a zip'),
]
for name, files, reason in cases:
    if files is None:
        path = os.path.join(out, name + '.zip')
        with open(path, 'wb') as f:
            f.write(b'PK\x03\x04 not really')
    else:
        path = bad_zip(name, files)
    status, why = zip_check(path)
    check(status == 1 and re.search(reason, why), 'the check refuses %s: %s' % (name, why.strip()))

# ---- the single page: every file it starts with carried, the scripts in it
with open(os.path.join(build_web, 'qor.html')) as f:
    single = f.read()
carried = set(re.findall(r'id="qor-file:([^"]+)"', single))
check(carried >= {'qor.wasm', 'DEMO.QOR', 'DEMO.MID', 'fonts/cp865-8x14.psf.gz',
                  'fonts/cp850-8x14.psf.gz'}, 'the single page carries its files (%s)' % sorted(carried))
check(not re.search(r'<script src=|rel="manifest"', single),
      'the single page fetches no script and has no manifest')
check('<script type="application/octet-stream" id="qor-world" data-name=""></script>' in single,
      'the single page has an empty block for a world')

# ---- the server
server = subprocess.Popen([os.path.join(tools, 'serve.py'), '--port', '0', site],
                          stdout=subprocess.PIPE, text=True)
try:
    line = server.stdout.readline()
    port = int(re.search(r'port (\d+)', line).group(1))

    def get(path, headers=None):
        c = http.client.HTTPConnection('127.0.0.1', port, timeout=30)
        c.request('GET', path, headers=headers or {})
        r = c.getresponse()
        body = r.read()
        c.close()
        return r, body

    for path, accept, kind, encoding in [
        ('/qor.wasm', 'br, gzip', 'application/wasm', 'br'),
        ('/qor.wasm', 'gzip', 'application/wasm', 'gzip'),
        ('/qor.wasm', '', 'application/wasm', None),
        ('/', 'gzip, deflate, br', 'text/html; charset=utf-8', 'br'),
        ('/qor.js', 'gzip', 'text/javascript; charset=utf-8', 'gzip'),
        ('/sw.js', 'gzip', 'text/javascript; charset=utf-8', 'gzip'),
        ('/qor.webmanifest', 'gzip', 'application/manifest+json', 'gzip'),
        ('/fonts/cp850-8x14.psf.gz', 'gzip', 'application/gzip', None),  # as it is
        ('/icons/qor-512.png', 'br', 'image/png', None),
    ]:
        if encoding == 'br' and not brotli:
            encoding = 'gzip' if 'gzip' in accept else None
        r, body = get(path, {'Accept-Encoding': accept} if accept else {})
        with open(os.path.join(site, 'index.html' if path == '/' else path[1:]), 'rb') as f:
            raw = f.read()
        got = r.getheader('Content-Encoding')
        if got == 'gzip':
            body = gzip.decompress(body)
        elif got == 'br':
            body = brotli.decompress(body)
        check(r.status == 200 and r.getheader('Content-Type') == kind and got == encoding and
              body == raw and r.getheader('Cache-Control') == 'no-cache' and
              r.getheader('Vary') == 'Accept-Encoding',
              'the server sends %s (%s) as %s, %s' % (path, accept or 'no encoding', kind, encoding))
    r, _ = get('/qor.wasm', {'Accept-Encoding': 'br'})
    again, body = get('/qor.wasm', {'Accept-Encoding': 'br', 'If-None-Match': r.getheader('ETag')})
    check(again.status == 304 and not body, 'the server answers 304 to a copy it sent')
    for path in ['/fonts/', '/../../etc/passwd', '/nothing.js']:
        r, _ = get(path)
        check(r.status == 404, 'the server has no %s (%d)' % (path, r.status))
finally:
    server.kill()
    server.wait()
    shutil.rmtree(out, ignore_errors=True)

print('%d checks failed' % len(failures) if failures else 'every check held')
sys.exit(1 if failures else 0)
