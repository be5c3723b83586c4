#!/usr/bin/python3
"""The Windows release archive a win32-platform build made, as a Windows user gets it.

  check_windows_release.py BUILD_DIR

Finds the build's release folder (LUMDERA_WINDOWS_RELEASE_DIR in its CMakeCache.txt) and checks
ZentapaLumdera-VERSION-ARCH.zip for the build's executable: its entries and their order, the
executable byte for byte, the text in Chinese and English, the fixed times and attributes, and
that packing the same inputs again gives the same bytes. Prints each fault, exits 1 on any.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), '..', '..'))
sys.path.insert(0, os.path.join(SOURCE, 'cmake', 'helpers'))
import make_windows_release  # noqa: E402

MACHINES = {0x14c: 'win32', 0x8664: 'win64'}
ENTRIES = ['ZentapaLumdera.exe', 'README.txt']

faults = []


def fault(text):
    faults.append(text)
    print('check_windows_release: ' + text, file=sys.stderr)


def cache_value(build, name):
    with open(os.path.join(build, 'CMakeCache.txt'), encoding='utf-8') as f:
        for line in f:
            if line.startswith(name + ':'):
                return line.split('=', 1)[1].strip()
    return None


def machine_of(path):
    with open(path, 'rb') as f:
        head = f.read(4096)
    if head[:2] != b'MZ':
        return None
    pe = struct.unpack_from('<I', head, 0x3c)[0]
    if head[pe:pe + 4] != b'PE\0\0':
        return None
    return MACHINES.get(struct.unpack_from('<H', head, pe + 4)[0])


def release_facts():
    with open(os.path.join(SOURCE, 'resources/windows/lumdera.rc'), encoding='utf-8') as f:
        four = re.search(r'VALUE "ProductVersion", "([0-9.]+)"', f.read()).group(1)
    with open(os.path.join(SOURCE, 'CMakeLists.txt'), encoding='utf-8') as f:
        date = re.search(r'set\(LUMDERA_RELEASE_DATE ([0-9-]+)\)', f.read()).group(1)
    return four.rsplit('.', 1)[0], date


def check_readme(data, version):
    if not data.startswith(b'\xef\xbb\xbf'):
        fault('README.txt does not start with the UTF-8 byte-order mark that older Notepads need')
    if re.search(rb'(?<!\r)\n', data):
        fault('README.txt has line ends without CR')
    text = data.decode('utf-8', 'replace')
    for wanted in ('ZentapaLumdera ' + version, 'ZentapaLumdera.exe', '快捷方式', 'shortcut', '注册表', 'registry'):
        if wanted not in text:
            fault('README.txt does not mention %r' % wanted)
    if not re.search('[\u4e00-\u9fff]{10}', text):
        fault('README.txt holds no Chinese text')


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    folder = cache_value(build, 'LUMDERA_WINDOWS_RELEASE_DIR')
    executable = os.path.join(build, 'ZentapaLumdera.exe')
    arch = machine_of(executable)
    if not folder or not arch:
        fault('%s is no win32-platform build with a Windows executable and a release folder' % build)
        return 1
    version, date = release_facts()
    archive = os.path.join(folder, 'ZentapaLumdera-%s-%s.zip' % (version, arch))
    if not os.path.isfile(archive):
        fault('no %s; the release folder holds %s' % (archive, sorted(os.listdir(folder))))
        return 1
    for name in os.listdir(folder):
        if name != 'README.txt' and not re.fullmatch(r'ZentapaLumdera-%s-win(32|64)\.zip' % re.escape(version), name):
            fault('the release folder holds %s, which is no release archive' % name)

    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        if [i.filename for i in infos] != ENTRIES:
            fault('the archive holds %s, not %s in that order' % ([i.filename for i in infos], ENTRIES))
            return 1
        if z.testzip() is not None:
            fault('the archive\'s %s is damaged' % z.testzip())
        with open(executable, 'rb') as f:
            if z.read('ZentapaLumdera.exe') != f.read():
                fault('the archive\'s ZentapaLumdera.exe is not the build\'s')
        readme = z.read('README.txt')
        check_readme(readme, version)
        with open(os.path.join(folder, 'README.txt'), 'rb') as f:
            if f.read() != readme:
                fault('the README.txt beside the archive is not the one inside it')
        when = make_windows_release.entry_time(date)
        for i in infos:
            if (i.date_time, i.create_system, i.external_attr) != (when, 0, 0x20):
                fault('%s has time %s, system %d, attributes %#x; not %s, 0, 0x20' % (
                    i.filename, i.date_time, i.create_system, i.external_attr, when))

    # The same inputs give the same bytes.
    with tempfile.TemporaryDirectory() as again:
        readme_in = os.path.join(again, 'readme.txt')
        with open(readme_in, 'wb') as f:
            f.write(readme[3:].replace(b'\r\n', b'\n'))
        subprocess.run([sys.executable, os.path.join(SOURCE, 'cmake/helpers/make_windows_release.py'), '--exe', executable,
                        '--readme', readme_in, '--version', version, '--arch', arch, '--date', date,
                        '--out', again], check=True)
        with open(archive, 'rb') as a, open(os.path.join(again, os.path.basename(archive)), 'rb') as b:
            if a.read() != b.read():
                fault('packing the same executable and text again gives another archive')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
