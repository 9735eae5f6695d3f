#!/usr/bin/python3
"""The web site as one zip for a game-hosting site (make web-zip):

  tools/web/make_zip.py SITE OUT.zip   makes OUT.zip from SITE, then checks it
  tools/web/make_zip.py --check ZIP    checks a zip only

A hosting site (an itch.io page, for one) serves the zip's files as they are
in it, so the check holds it to what such a site takes: index.html at the
root (not in a folder), at most 1,000 files, every path under 240
characters, plain relative names, and every file the page asks for there
under its exact name (letter case too): what index.html, the manifest, the
service worker's list and the scripts name. Exit status 1 with each reason.
"""
import json
import os
import re
import sys
import zipfile

MAX_FILES = 1000
MAX_PATH = 240
# A name of the site as the scripts give it to a call or a constant:
# fetchBytes('fonts/cp850-8x14.psf.gz'), kSoundFont = 'soundfont/...'.
SCRIPT_NAME = re.compile(
    r"""[(=,]\s*['"]((?:[A-Za-z0-9_-]+/)*[A-Za-z0-9_.-]+\.(?:js|mjs|wasm|QOR|MID|psf\.gz|"""
    r"""sf2|webmanifest|png|txt|json|html))['"]""")


def referenced(files, names):
    """The site's names that the page's files (`files`, of all the zip's
    `names`) ask for: {name: who asks}."""
    wanted = {}

    def want(name, who):
        name = name.split('#')[0].split('?')[0]
        if not name or re.match(r'^[a-z]+:', name) or name.startswith('/'):
            return  # another site's, a data: address, or no file
        name = os.path.normpath(name).replace(os.sep, '/')
        if name != '.':
            wanted.setdefault(name, who)

    page = files.get('index.html', b'').decode('utf-8', 'replace')
    for m in re.finditer(r'\b(?:src|href)="([^"]+)"', page):
        want(m.group(1), 'index.html')
    for m in re.finditer(r'<link rel="manifest" href="([^"]+)"', page):
        try:
            manifest = json.loads(files.get(m.group(1), b'{}'))
        except ValueError:
            wanted.setdefault(m.group(1), 'index.html (a manifest that is not JSON)')
            continue
        for icon in manifest.get('icons', []):
            want(icon.get('src', ''), m.group(1))
    for name, data in files.items():
        if name.endswith(('.js', '.mjs')):
            for m in SCRIPT_NAME.finditer(data.decode('utf-8', 'replace')):
                # A script's name is the page's (fetch) or its own module's
                # (new URL(NAME, import.meta.url)): either will do.
                beside = os.path.normpath(os.path.join(os.path.dirname(name), m.group(1)))
                want(beside if beside in files or beside in names else m.group(1), name)
    return wanted


def check(zip_path):
    problems = []
    try:
        with zipfile.ZipFile(zip_path) as z:
            infos = [i for i in z.infolist() if not i.is_dir()]
            files = {i.filename: z.read(i) for i in infos if i.filename.endswith(
                ('.html', '.js', '.mjs', '.webmanifest'))}
            names = {i.filename for i in infos}
    except (OSError, zipfile.BadZipFile) as e:
        return ['%s cannot be read as a zip: %s' % (zip_path, e)]
    if 'index.html' not in names:
        inner = sorted(n for n in names if n.endswith('/index.html'))
        problems.append('there is no index.html at the root' +
                        (' (only %s)' % inner[0] if inner else ''))
    if len(names) > MAX_FILES:
        problems.append('%d files, more than %d' % (len(names), MAX_FILES))
    for n in sorted(names):
        if len(n) >= MAX_PATH:
            problems.append('the path %s... has %d characters (at most %d)' % (
                n[:40], len(n), MAX_PATH - 1))
        if n.startswith('/') or '\\' in n or '..' in n.split('/'):
            problems.append('%s is not a plain relative name' % n)
    lower = {n.lower(): n for n in names}
    # (Without the page at the root, what it asks for is not where a host looks.)
    for name, who in sorted(referenced(files, names).items() if 'index.html' in names else []):
        if name in names:
            continue
        if name.lower() in lower:
            problems.append('%s asks for %s, but the zip has %s (a host tells the letters apart)'
                            % (who, name, lower[name.lower()]))
        else:
            problems.append('%s asks for %s, which is not in the zip' % (who, name))
    return problems


def make(site, out):
    if not os.path.isfile(os.path.join(site, 'index.html')):
        sys.exit('make_zip.py: %s has no index.html (make web builds the site)' % site)
    tmp = out + '.tmp'
    with zipfile.ZipFile(tmp, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for folder, dirs, names in os.walk(site):
            dirs.sort()
            for n in sorted(names):
                path = os.path.join(folder, n)
                rel = os.path.relpath(path, site).replace(os.sep, '/')
                # Fixed times: the same site makes the same zip.
                info = zipfile.ZipInfo(rel, date_time=(2000, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o644 << 16
                with open(path, 'rb') as f:
                    z.writestr(info, f.read())
    os.replace(tmp, out)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == '--check':
        zip_path = args[1]
    elif len(args) == 2:
        make(*args)
        zip_path = args[1]
    else:
        sys.exit('usage: make_zip.py SITE OUT.zip | make_zip.py --check ZIP')
    problems = check(zip_path)
    for p in problems:
        print('%s: %s' % (zip_path, p), file=sys.stderr)
    if problems:
        sys.exit(1)
    with zipfile.ZipFile(zip_path) as z:
        print('%s: %d files, ready for a game-hosting site' % (zip_path, len(z.infolist())))


if __name__ == '__main__':
    main()
