#!/usr/bin/python3
"""Makes the web page one file that plays from anywhere (make web-single):

  tools/web/make_single.py SITE OUT.html

the site's index.html with its scripts written in, and the program, the
fonts, the demo world, its tune and the icon carried as data blocks
(<script type="application/octet-stream" id="qor-file:NAME">, base64) that
the page reads instead of fetching them. It plays from file:// (a USB
stick, an e-mail) and from any server; MIDI music needs the synthesizer
and the SoundFont, which it fetches beside itself where it can (a page from
a file cannot: it says so, as the game's error 201). No service worker and
no manifest: a file is not installed.

qor-world share --page writes a world into the empty block "qor-world".
"""
import base64
import hashlib
import html
import os
import re
import sys

# What the page fetches to start, carried in the file.
CARRIED = ['qor.wasm', 'DEMO.QOR', 'DEMO.MID', 'fonts/cp865-8x14.psf.gz',
           'fonts/cp850-8x14.psf.gz']
WORLD_BLOCK = '<script type="application/octet-stream" id="qor-world" data-name=""></script>'


def fail(why):
    sys.exit('make_single.py: ' + why)


def read(site, name, mode='rb'):
    try:
        with open(os.path.join(site, name), mode) as f:
            return f.read()
    except OSError as e:
        fail('%s: %s (make web builds the site)' % (name, e.strerror))


def script_text(code):
    # A script element ends at the first "</script": none inside.
    return re.sub(r'</(script)', r'<\\/\1', code, flags=re.IGNORECASE)


def single_page(site):
    page = read(site, 'index.html', 'r')
    scripts = re.findall(r'<script src="([^"]+)"></script>', page)
    if not scripts:
        fail('index.html names no script')
    inline_hashes = []

    def inline(m):
        code = script_text(read(site, m.group(1), 'r'))
        inline_hashes.append(base64.b64encode(hashlib.sha256(code.encode()).digest()).decode())
        return '<script>' + code + '</script>'

    blocks = ''.join('<script type="application/octet-stream" id="qor-file:%s">%s</script>\n' % (
        html.escape(name), base64.b64encode(read(site, name)).decode()) for name in CARRIED)
    first = page.index('<script src=')
    page = page[:first] + blocks + WORLD_BLOCK + '\n' + page[first:]
    page = re.sub(r'<script src="([^"]+)"></script>', inline, page)
    # The icon in the file; nothing to install.
    icon = base64.b64encode(read(site, 'icons/qor-32.png')).decode()
    page = re.sub(r'(<link rel="icon"[^>]*href=")[^"]*(")', r'\g<1>data:image/png;base64,' + icon
                  + r'\2', page)
    page = re.sub(r'<link rel="(manifest|apple-touch-icon)"[^>]*>\n?', '', page)
    # A content security policy lets the scripts written in run, by their
    # digests.
    def allow(m):
        policy = m.group(2)
        hashes = ' '.join("'sha256-%s'" % h for h in inline_hashes)
        if re.search(r'script-src', policy):
            policy = re.sub(r'script-src([^;]*)', lambda s: 'script-src' + s.group(1) + ' ' + hashes,
                            policy, count=1)
        return m.group(1) + policy + m.group(3)
    page = re.sub(r'(<meta http-equiv="Content-Security-Policy" content=")([^"]*)(")', allow, page)
    return page


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: make_single.py SITE OUT.html')
    site, out = sys.argv[1:]
    page = single_page(site)
    tmp = out + '.tmp'
    with open(tmp, 'w') as f:
        f.write(page)
    os.replace(tmp, out)


if __name__ == '__main__':
    main()
