#!/usr/bin/python3
"""The static checks pass on the built executable and catch each wrong fact: every case below
changes one fact in a copy of the image and expects check_pe to name it.

    check_pe_test.py ARCH EXE ICON

ARCH is what the executable is built for (win32 or win64), as check_pe.py --arch takes it.
"""
import os
import struct
import sys
import unittest

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_pe  # noqa: E402

ARCH, EXE, ICON = sys.argv[1], sys.argv[2], sys.argv[3]
OTHER_ARCH = next(a for a in check_pe.IMAGES if a != ARCH)


def resource_offset(pe, type_id):
    """File offset and size of the first resource of a type."""
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            data = entry.directory.entries[0].directory.entries[0].data.struct
            return pe.get_offset_from_rva(data.OffsetToData), data.Size
    raise LookupError(type_id)


def utf16(text):
    return text.encode("utf-16-le")


class Image:
    def __init__(self):
        with open(EXE, "rb") as f:
            self.data = bytearray(f.read())
        self.pe = pefile.PE(data=bytes(self.data))

    def put(self, offset, fmt, value):
        struct.pack_into(fmt, self.data, offset, value)

    def replace_in(self, start, size, old, new, after=b""):
        assert len(old) == len(new)
        region = bytes(self.data[start:start + size])
        base = region.index(after) if after else 0
        at = region.index(old, base)
        self.data[start + at:start + at + len(new)] = new


def machine(img):
    img.put(img.pe.FILE_HEADER.get_file_offset(), "<H", check_pe.IMAGES[OTHER_ARCH][0])


def subsystem(img):
    img.put(img.pe.OPTIONAL_HEADER.get_file_offset() + 68, "<H", 3)


def symbols(img):
    img.put(img.pe.FILE_HEADER.get_file_offset() + 12, "<I", 7)


def runtime_dll(img):
    entry = next(e for e in img.pe.DIRECTORY_ENTRY_IMPORT if e.dll.lower() == b"user32.dll")
    offset = img.pe.get_offset_from_rva(entry.struct.Name)
    img.data[offset:offset + 10] = b"libgcc.dll"


def window_procedure_call(img):
    # The name in the import table, with its last letter changed: the ANSI form of the call.
    name = check_pe.WINDOW_PROCEDURE_CALL[ARCH].encode("ascii")
    call = next(i for e in img.pe.DIRECTORY_ENTRY_IMPORT for i in e.imports if i.name == name)
    img.data[call.name_offset + len(name) - 1] = ord("A")


def icon_name(img):
    rsrc = next(s for s in img.pe.sections if s.Name.startswith(b".rsrc"))
    at = img.data.index(utf16("DEFAULT_ICON"), rsrc.PointerToRawData)
    img.data[at:at + 24] = utf16("DEFAULT_ICOM")


def icon_image(img):
    offset, size = resource_offset(img.pe, check_pe.RT_ICON)
    img.data[offset + size // 2] ^= 0xFF


def file_version(img):
    offset, size = resource_offset(img.pe, check_pe.RT_VERSION)
    fixed = img.data.index(struct.pack("<I", 0xFEEF04BD), offset)
    img.put(fixed + 12, "<I", 1)  # FileVersionLS


def product_name(img):
    offset, size = resource_offset(img.pe, check_pe.RT_VERSION)
    img.replace_in(offset, size, utf16("ZentapaLumdera"), utf16("ZentapaLumderb"), after=utf16("ProductName"))


def translation(img):
    offset, size = resource_offset(img.pe, check_pe.RT_VERSION)
    img.replace_in(offset, size, struct.pack("<HH", 0x0804, 1200), struct.pack("<HH", 0x0409, 1200),
                   after=utf16("Translation"))


def execution_level(img):
    offset, size = resource_offset(img.pe, check_pe.RT_MANIFEST)
    img.replace_in(offset, size, b'"asInvoker"', b'"asInvokeX"')


def manifest_processor(img):
    # The other width's processor in the manifest's own identity; the line's indentation takes up
    # the difference in length.
    offset, size = resource_offset(img.pe, check_pe.RT_MANIFEST)
    machine = img.pe.FILE_HEADER.Machine
    other = next(p for m, p in check_pe.MANIFEST_PROCESSORS.items() if m != machine)
    region = bytes(img.data[offset:offset + size])
    start = region.index(b'<assemblyIdentity type="win32" name="ZentapaLumdera"')
    line_start = region.rindex(b"\n", 0, start) + 1
    line_end = region.index(b"/>", start)
    attribute = b'processorArchitecture="%s"' % check_pe.MANIFEST_PROCESSORS[machine].encode()
    line = region[start:line_end].replace(attribute, b'processorArchitecture="%s"' % other.encode())
    indent = (line_end - line_start) - len(line)
    assert indent >= 0
    img.data[offset + line_start:offset + line_end] = b" " * indent + line


def common_controls(img):
    offset, size = resource_offset(img.pe, check_pe.RT_MANIFEST)
    img.replace_in(offset, size, b'version="6.0.0.0"', b'version="5.8.0.0"')


def too_big(img):
    img.data += bytes(check_pe.MAX_BYTES)


class StaticChecks(unittest.TestCase):
    def test_the_built_executable_passes(self):
        self.assertEqual(check_pe.check(EXE, ICON, ARCH), [])

    def test_the_other_client_is_not_taken_for_this_one(self):
        problems = check_pe.check(EXE, ICON, OTHER_ARCH)
        machine_name, magic_name = check_pe.IMAGES[OTHER_ARCH][2:]
        self.assertEqual(len(problems), 3, problems)
        self.assertIn("not %s" % machine_name, problems[0])
        self.assertIn("not %s " % magic_name, problems[1])
        self.assertIn("does not import %s" % check_pe.WINDOW_PROCEDURE_CALL[OTHER_ARCH], problems[2])

    def test_each_wrong_fact_is_named(self):
        cases = [
            (machine, "machine is 0x%04x" % check_pe.IMAGES[OTHER_ARCH][0]),
            (subsystem, "subsystem is 3"),
            (symbols, "not stripped"),
            (runtime_dll, "imports libgcc.dll"),
            (window_procedure_call, "does not import %s from user32.dll" % check_pe.WINDOW_PROCEDURE_CALL[ARCH]),
            (icon_name, 'no icon group "DEFAULT_ICON"'),
            (icon_image, "image differs"),
            (file_version, "fixed file version is 1.0.0.1"),
            (product_name, "ProductName is 'ZentapaLumderb'"),
            (translation, "translations are"),
            (execution_level, "execution level"),
            (manifest_processor, "manifest's own assembly is for processor"),
            (common_controls, "common controls 6"),
            (too_big, "more than"),
        ]
        for change, says in cases:
            with self.subTest(change.__name__):
                img = Image()
                change(img)
                path = "%s.%s.exe" % (EXE, change.__name__)
                with open(path, "wb") as f:
                    f.write(img.data)
                try:
                    problems = check_pe.check(path, ICON, ARCH)
                finally:
                    os.remove(path)
                self.assertTrue(any(says in p for p in problems), "%s not in %s" % (says, problems))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
