#!/usr/bin/python3
"""Makes the web page one file that plays from anywhere (make web-single):

  tools/web/make_single.py SITE OUT.html

the site's index.html with its script (the page's modules and the program,
bundled by esbuild into one script) and its style written in, and the
program's code, the fonts, the demo world, its tune, the sound's worklet
and the icon carried as data blocks (<script type="application/octet-stream"
id="qor-file:NAME">, base64) that the page reads instead of fetching them.
It plays from file:// (a USB stick, an e-mail) and from any server; MIDI
music needs the synthesizer and the SoundFont, which it fetches beside
itself where it can (a page from a file cannot: it says so, as the game's
error 201). No service worker and no manifest: a file is not installed.
The page's Content-Security-Policy allows what is written in by its
SHA-256 (and the worklet's data address).

qor-world share --page writes a world into the empty block "qor-world".
"""
import base64
import hashlib
import html
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ESBUILD = os.path.join(HERE, 'node_modules', '.bin', 'esbuild')
# What the page fetches to start, carried in the file.
CARRIED = ['qor.wasm', 'DEMO.QOR', 'DEMO.MID', 'fonts/cp865-8x14.psf.gz',
           'fonts/cp850-8x14.psf.gz', 'page/sound-worklet.js']
WORLD_BLOCK = '<script type="application/octet-stream" id="qor-world" data-name=""></script>'


def fail(why):
    sys.exit('make_single.py: ' + why)


def read(site, name, mode='rb'):
    try:
        with open(os.path.join(site, name), mode) as f:
            return f.read()
    except OSError as e:
        fail('%s: %s (make web builds the site)' % (name, e.strerror))


def digest(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode()).digest()).decode()


def bundle(site, entry):
    """The page's modules and the program as one classic script."""
    if not os.path.exists(ESBUILD):
        fail('there is no esbuild in %s (tools/install-deps.sh web installs it)' % ESBUILD)
    r = subprocess.run([ESBUILD, os.path.join(site, entry), '--bundle', '--format=iife',
                        '--minify', '--log-level=error', '--define:import.meta.url=document.baseURI',
                        # the editor's program is the site's, not the one file's
                        '--external:../qor-edit.js'],
                       capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        fail('esbuild could not bundle %s: %s' % (entry, r.stderr.strip()))
    # A script element ends at the first "</script": none inside.
    return re.sub(r'</(script)', r'<\\/\1', r.stdout, flags=re.IGNORECASE)


def single_page(site):
    page = read(site, 'index.html', 'r')
    m = re.search(r'<script type="module" src="([^"]+)"></script>', page)
    if not m:
        fail('index.html names no module script')
    code = bundle(site, m.group(1))
    blocks = ''.join('<script type="application/octet-stream" id="qor-file:%s">%s</script>\n' % (
        html.escape(name), base64.b64encode(read(site, name)).decode()) for name in CARRIED)
    page = page.replace(m.group(0), blocks + WORLD_BLOCK + '\n<script>' + code + '</script>')
    style = ''

    def inline_style(s):
        nonlocal style
        style = read(site, s.group(1), 'r')
        return '<style>' + style + '</style>'
    page = re.sub(r'<link rel="stylesheet" href="([^"]+)">', inline_style, page)
    # The icon in the file; nothing to install.
    icon = base64.b64encode(read(site, 'icons/qor-32.png')).decode()
    page = re.sub(r'(<link rel="icon"[^>]*href=")[^"]*(")', r'\g<1>data:image/png;base64,' + icon
                  + r'\2', page)
    page = re.sub(r'<link rel="(manifest|apple-touch-icon)"[^>]*>\n?', '', page)

    def allow(p):
        policy = p.group(2)
        policy = re.sub(r"script-src([^;]*)", lambda d: 'script-src' + d.group(1) + ' ' +
                        digest(code) + ' data:', policy, count=1)
        if style:
            policy = re.sub(r"style-src([^;]*)", lambda d: 'style-src' + d.group(1) + ' ' +
                            digest(style), policy, count=1)
        return p.group(1) + policy + p.group(3)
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
