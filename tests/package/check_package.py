#!/usr/bin/python3
"""The unpacked Debian package's files, as a menu, a software centre and a user see them.

  check_package.py TREE SOURCE VERSION

TREE is the package unpacked with dpkg-deb -x, SOURCE the repository it was built from, VERSION
the package's version (from debian/changelog). Prints each fault and exits 1 when there is any.
"""

import configparser
import os
import re
import sys
import xml.etree.ElementTree as ET

from PIL import Image, ImageChops, ImageStat

NAME = 'zentapa-lumdera'
APPSTREAM_ID = 'com.zentapa.Lumdera'
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ARTWORK_SIZE = 64
# Drawn at their own sizes (tools/make_pictures.py), installed as they are.
LARGE_ARTWORK = {128: 'resources/icon/lumdera-128.png', 256: 'resources/icon/lumdera-256.png'}
LAUNCHER_SIZE = (1103, 756)
XML_LANG = '{http://www.w3.org/XML/1998/namespace}lang'

EXPECTED_FILES = sorted(
    ['usr/bin/' + NAME,
     'usr/share/applications/%s.desktop' % NAME,
     'usr/share/metainfo/%s.metainfo.xml' % APPSTREAM_ID,
     'usr/share/man/man6/%s.6.gz' % NAME,
     'usr/share/doc/%s/copyright' % NAME,
     'usr/share/doc/%s/changelog.Debian.gz' % NAME,
     'usr/share/lintian/overrides/' + NAME]
    + ['usr/share/icons/hicolor/%dx%d/apps/%s.png' % (s, s, NAME) for s in ICON_SIZES])

# How far a scaled icon may be from an independent scaling of the artwork: the mean difference
# of its premultiplied channels, out of 255. Two good filters differ by a few; another picture, a
# shifted one or a nearest-point scaling by far more.
SCALING_TOLERANCE = 5.0

faults = []


def fault(text):
    faults.append(text)
    print('check_package: ' + text, file=sys.stderr)


def files_of(tree):
    out = []
    for folder, _, names in os.walk(tree):
        out += [os.path.relpath(os.path.join(folder, n), tree) for n in names]
    return sorted(out)


def premultiplied(picture):
    """RGBA with the colour scaled by coverage, so that hidden colour under a clear point does not
    count."""
    r, g, b, a = picture.convert('RGBA').split()
    black = Image.new('L', picture.size, 0)
    return Image.merge('RGBA', [Image.composite(c, black, a) for c in (r, g, b)] + [a])


def check_icons(tree, source):
    artwork = Image.open(os.path.join(source, 'resources/icon/lumdera.png')).convert('RGBA')
    for size in ICON_SIZES:
        path = os.path.join(tree, 'usr/share/icons/hicolor/%dx%d/apps/%s.png' % (size, size, NAME))
        if not os.path.exists(path):
            continue
        icon = Image.open(path)
        if icon.format != 'PNG' or icon.size != (size, size) or icon.mode != 'RGBA':
            fault('%s is a %s %s picture of %s, not a %dx%d RGBA PNG' % (path, icon.format, icon.mode, icon.size,
                                                                          size, size))
            continue
        if size == ARTWORK_SIZE or size in LARGE_ARTWORK:
            own = artwork if size == ARTWORK_SIZE else Image.open(os.path.join(source, LARGE_ARTWORK[size])).convert('RGBA')
            if ImageChops.difference(icon, own).getbbox() is not None:
                fault('the %dx%d icon is not the artwork itself' % (size, size))
            continue
        reference = artwork.resize((size, size), Image.LANCZOS)
        difference = ImageChops.difference(premultiplied(icon), premultiplied(reference))
        mean = sum(ImageStat.Stat(difference).mean) / 4
        if mean > SCALING_TOLERANCE:
            fault('the %dx%d icon is not the artwork scaled: it differs by %.1f on average' % (size, size, mean))


def texts(component, tag):
    """The element's texts by language ('' for the untranslated one)."""
    out = {}
    for element in component.findall(tag):
        out[element.get(XML_LANG, '')] = ''.join(element.itertext()).strip()
    return out


def description_languages(component):
    languages = set()
    for p in component.findall('description/p'):
        languages.add(p.get(XML_LANG, ''))
    return languages


def windows_version(source):
    with open(os.path.join(source, 'resources/windows/lumdera.rc'), encoding='utf-8') as f:
        rc = f.read()
    found = re.search(r'VALUE "ProductVersion", "([0-9.]+)"', rc)
    return found.group(1) if found else None


def check_metainfo(tree, source, upstream):
    path = os.path.join(tree, 'usr/share/metainfo/%s.metainfo.xml' % APPSTREAM_ID)
    if not os.path.exists(path):
        return
    component = ET.parse(path).getroot()
    for tag in ('name', 'summary'):
        found = texts(component, tag)
        for language in ('', 'zh-CN'):
            if not found.get(language):
                fault('the metainfo has no %s %s' % (language or 'English', tag))
        if found.get('zh-CN') and not re.search('[\u4e00-\u9fff]', found['zh-CN']) and tag == 'summary':
            fault('the Chinese summary holds no Chinese: %r' % found['zh-CN'])
    if not {'', 'zh-CN'} <= description_languages(component):
        fault('the description is not in both English and Simplified Chinese')
    facts = {
        'id': (component.findtext('id'), APPSTREAM_ID),
        'metadata licence': (component.findtext('metadata_license'), 'CC0-1.0'),
        'project licence': (component.findtext('project_license'), 'MIT'),
        'launchable': (component.findtext("launchable[@type='desktop-id']"), NAME + '.desktop'),
        'release': (component.find('releases/release').get('version') if component.find('releases/release')
                    is not None else None, upstream),
        'content rating': (component.find('content_rating').get('type') if component.find('content_rating')
                           is not None else None, 'oars-1.1'),
    }
    for what, (found, wanted) in facts.items():
        if found != wanted:
            fault('the metainfo\'s %s is %r, not %r' % (what, found, wanted))
    images = [i.text for i in component.findall("screenshots/screenshot[@type='default']/image")]
    if len(images) != 1 or not images[0].endswith('/client/screenshots/launcher.png'):
        fault('the metainfo\'s default screenshot is %r, not the launcher\'s picture' % images)
    if not os.path.exists(os.path.join(tree, 'usr/share/applications', NAME + '.desktop')):
        fault('the metainfo launches a desktop entry the package does not hold')


def check_desktop_entry(tree):
    path = os.path.join(tree, 'usr/share/applications/%s.desktop' % NAME)
    if not os.path.exists(path):
        return
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding='utf-8')
    section = entry['Desktop Entry']
    if not os.path.exists(os.path.join(tree, 'usr/bin', section.get('Exec', ''))):
        fault('the desktop entry runs %r, which the package does not install' % section.get('Exec'))
    if section.get('Icon') != NAME:
        fault('the desktop entry\'s icon is %r, not the installed %r' % (section.get('Icon'), NAME))
    for key in ('Name[zh_CN]', 'Comment[zh_CN]'):
        if not section.get(key):
            fault('the desktop entry has no %s' % key)


def check_screenshot(source):
    """The committed picture is the launcher as it is today: its size and its outline."""
    shot = Image.open(os.path.join(source, 'resources/linux/screenshots/launcher.png'))
    if shot.size != LAUNCHER_SIZE or shot.mode != 'RGBA':
        fault('the screenshot is a %s picture of %s, not the %s launcher with its outline' % (shot.mode, shot.size,
                                                                                             LAUNCHER_SIZE))
        return
    skin = Image.open(os.path.join(source, 'resources/pictures/launcher_skin.gif')).convert('RGB')
    # Every point that is not pure white, however near to it.
    r, g, b = ImageChops.difference(skin, Image.new('RGB', skin.size, (255, 255, 255))).split()
    outline = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v else 0)
    alpha = shot.getchannel('A').point(lambda v: 255 if v else 0)
    if ImageChops.difference(alpha.crop((0, 0) + LAUNCHER_SIZE), outline.crop((0, 0) + LAUNCHER_SIZE)).getbbox():
        fault('the screenshot\'s outline is not the skin\'s: take it again (tests/package/run.sh)')


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    tree, source, version = sys.argv[1:]
    upstream = version.rsplit('-', 1)[0]

    found = files_of(tree)
    if found != EXPECTED_FILES:
        fault('the package\'s files are not the expected ones: missing %s, unexpected %s' % (
            sorted(set(EXPECTED_FILES) - set(found)), sorted(set(found) - set(EXPECTED_FILES))))
    if windows_version(source) != upstream + '.0':
        fault('the package\'s version %s is not the Windows resources\' %s' % (upstream, windows_version(source)))
    check_icons(tree, source)
    check_metainfo(tree, source, upstream)
    check_desktop_entry(tree)
    check_screenshot(source)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
