#!/usr/bin/python3
"""Packs one Windows executable for release: ZentapaLumdera-VERSION-ARCH.zip holding
ZentapaLumdera.exe and README.txt, with README.txt beside it in the release folder.

  make_windows_release.py --exe FILE --readme FILE --version 1.0.0 --arch win32 --out DIR

The archive depends on its inputs alone: the entries come in a fixed order with fixed attributes
and the time of SOURCE_DATE_EPOCH when it is set, else the release's date (--date YYYY-MM-DD).
The text goes out in UTF-8 with a byte-order mark and CRLF line ends, which every Notepad reads.
"""

import argparse
import datetime
import os
import sys
import zipfile

EXECUTABLE = 'ZentapaLumdera.exe'
README = 'README.txt'


def readme_bytes(path):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    return b'\xef\xbb\xbf' + text.replace('\r\n', '\n').replace('\n', '\r\n').encode('utf-8')


def entry_time(release_date):
    epoch = os.environ.get('SOURCE_DATE_EPOCH')
    if epoch:
        stamp = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
    else:
        stamp = datetime.datetime.strptime(release_date, '%Y-%m-%d')
    # A zip cannot hold times before 1980, and keeps them to two seconds.
    stamp = max(stamp.replace(tzinfo=None), datetime.datetime(1980, 1, 1))
    return (stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second - stamp.second % 2)


def write_archive(path, entries, when):
    temporary = path + '.part'
    with zipfile.ZipFile(temporary, 'w') as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=when)
            info.create_system = 0  # MS-DOS attributes: what Windows' own archiver writes
            info.external_attr = 0x20  # the archive bit, nothing of the build machine's modes
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--exe', required=True)
    parser.add_argument('--readme', required=True)
    parser.add_argument('--version', required=True)
    parser.add_argument('--arch', required=True, choices=('win32', 'win64'))
    parser.add_argument('--date', required=True)
    parser.add_argument('--out', required=True)
    args = parser.parse_args()

    with open(args.exe, 'rb') as f:
        executable = f.read()
    readme = readme_bytes(args.readme)
    os.makedirs(args.out, exist_ok=True)
    archive = os.path.join(args.out, 'ZentapaLumdera-%s-%s.zip' % (args.version, args.arch))
    write_archive(archive, [(EXECUTABLE, executable), (README, readme)], entry_time(args.date))
    with open(os.path.join(args.out, README), 'wb') as f:
        f.write(readme)
    return 0


if __name__ == '__main__':
    sys.exit(main())
