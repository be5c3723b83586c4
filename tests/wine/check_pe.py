#!/usr/bin/python3
"""Static checks of the Windows executable: what the image is, what it imports and what
resources it carries. Prints every fact that is wrong and exits 1 when there is one.

    check_pe.py [--arch win32|win64] EXE ICON [--max-bytes N]

--arch says which client it is: win32 (the default) a PE32 image for i386, win64 a PE32+ image for
AMD64. ICON is the .ico the icon group was compiled from; its image must be the one in the
executable.
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

# What each client's image is: machine, optional header magic, and their names.
IMAGES = {
    "win32": (0x014C, 0x010B, "i386", "PE32"),
    "win64": (0x8664, 0x020B, "AMD64", "PE32+"),
}
# The processor a manifest names for an image's machine; Windows will not start a program whose
# own assembly identity names another ("the side-by-side configuration is incorrect").
MANIFEST_PROCESSORS = {0x014C: "x86", 0x8664: "amd64"}
SUBSYSTEM_WINDOWS_GUI = 2
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_CHINESE_PRC = 0x0804
CODEPAGE_UNICODE = 1200
NAME = "ZentapaLumdera"
VERSION = "1.0.0.0"
MAX_BYTES = 1536 * 1024

# DLLs that every Windows has. Anything else, the compiler's runtime DLLs above all
# (libstdc++-6, libgcc_s_dw2-1, libwinpthread-1), would have to ship beside the program.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
    "comctl32.dll", "advapi32.dll", "msvcrt.dll", "shlwapi.dll", "uxtheme.dll", "imm32.dll",
    "version.dll", "winmm.dll", "comdlg32.dll", "ws2_32.dll", "urlmon.dll", "msimg32.dll",
    "oleacc.dll",
}

# The system calls the program makes by name, by the DLL that exports them. A window's procedure
# is replaced with the call of the client's width: 64-bit Windows has only the pointer-sized one.
# The wide forms throughout: through an ANSI one, a character the machine's ANSI code page cannot
# hold (in a typed text, a folder's name) is lost.
NAMED_CALLS = {
    "user32.dll": ["FindWindowExW", "CallWindowProcW", "SetTimer", "KillTimer"],
    "shell32.dll": ["ShellExecuteW", "SHGetFolderPathW"],
    "kernel32.dll": ["GetFileAttributesW", "GetModuleFileNameW"],
}
WINDOW_PROCEDURE_CALL = {"win32": "SetWindowLongW", "win64": "SetWindowLongPtrW"}

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"


def resource_type(pe, type_id):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return []
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            return entry.directory.entries
    return []


def resource_data(pe, name_entry):
    """(language, bytes) of every language of one named or numbered resource."""
    out = []
    for lang in name_entry.directory.entries:
        d = lang.data.struct
        out.append((lang.id, pe.get_data(d.OffsetToData, d.Size)))
    return out


def ico_images(path):
    """(width, height, bits per pixel, image bytes) of every image in an .ico file."""
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("%s is not an icon file" % path)
    images = []
    for i in range(count):
        w, h, _, _, _, bpp, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, bpp, data[offset:offset + size]))
    return images


def check_image(pe, arch, problems):
    machine, magic, machine_name, magic_name = IMAGES[arch]
    if pe.FILE_HEADER.Machine != machine:
        problems.append("machine is 0x%04x, not %s (0x%04x)" % (pe.FILE_HEADER.Machine, machine_name, machine))
    if pe.OPTIONAL_HEADER.Magic != magic:
        problems.append("optional header magic is 0x%04x, not %s (0x%04x)" % (pe.OPTIONAL_HEADER.Magic, magic_name, magic))
    if pe.OPTIONAL_HEADER.Subsystem != SUBSYSTEM_WINDOWS_GUI:
        problems.append("subsystem is %d, not the Windows GUI (2)" % pe.OPTIONAL_HEADER.Subsystem)
    if pe.FILE_HEADER.PointerToSymbolTable or pe.FILE_HEADER.NumberOfSymbols:
        problems.append("not stripped: %d symbols" % pe.FILE_HEADER.NumberOfSymbols)
    debug = [s.Name.rstrip(b"\0").decode("latin-1") for s in pe.sections if s.Name.startswith(b".debug") or s.Name.startswith(b"/")]
    if debug:
        problems.append("not stripped: debug sections %s" % ", ".join(debug))


def check_imports(pe, arch, problems):
    entries = list(getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])) + list(getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
    if not entries:
        problems.append("imports nothing")
    functions = {}
    for entry in entries:
        name = entry.dll.decode("latin-1")
        if name.lower() not in SYSTEM_DLLS:
            problems.append("imports %s, which Windows does not have" % name)
        functions.setdefault(name.lower(), set()).update(
            i.name.decode("latin-1") for i in entry.imports if i.name)
    wanted = {dll: list(calls) for dll, calls in NAMED_CALLS.items()}
    wanted["user32.dll"].append(WINDOW_PROCEDURE_CALL[arch])
    for dll, calls in wanted.items():
        for call in calls:
            if call not in functions.get(dll, set()):
                problems.append("does not import %s from %s" % (call, dll))


def check_icon(pe, ico_path, problems):
    groups = [e for e in resource_type(pe, RT_GROUP_ICON) if e.name is not None and str(e.name) == "DEFAULT_ICON"]
    if not groups:
        problems.append('no icon group "DEFAULT_ICON"')
        return
    icons = {e.id: e for e in resource_type(pe, RT_ICON)}
    expected = ico_images(ico_path)
    for _, group in resource_data(pe, groups[0]):
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        if kind != 1 or count != 1:
            problems.append('icon group "DEFAULT_ICON" holds %d images, not one' % count)
            continue
        w, h, _, _, _, bpp, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
        if (w or 256, h or 256, bpp) != (64, 64, 32):
            problems.append('icon group "DEFAULT_ICON" image is %dx%d at %d bits, not 64x64 at 32' % (w or 256, h or 256, bpp))
        if icon_id not in icons:
            problems.append('icon group "DEFAULT_ICON" names icon %d, which is missing' % icon_id)
            continue
        image = resource_data(pe, icons[icon_id])[0][1]
        if len(expected) != 1 or image != expected[0][3]:
            problems.append('icon group "DEFAULT_ICON" image differs from %s' % ico_path)


def check_version(pe, problems):
    entries = resource_type(pe, RT_VERSION)
    if not entries or not hasattr(pe, "VS_FIXEDFILEINFO"):
        problems.append("no version block")
        return
    langs = [lang for lang, _ in resource_data(pe, entries[0])]
    if langs != [LANG_CHINESE_PRC]:
        problems.append("version resource languages are %s, not Chinese (PRC) only" % ["0x%04x" % l for l in langs])
    fixed = pe.VS_FIXEDFILEINFO[0]
    for what, ms, ls in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                         ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        got = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        if got != VERSION:
            problems.append("fixed %s version is %s, not %s" % (what, got, VERSION))
    tables, translations = [], []
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            if block.Key == b"StringFileInfo":
                tables += list(block.StringTable)
            elif block.Key == b"VarFileInfo":
                for var in block.Var:
                    translations += list(var.entry.items())
    if [t.LangID for t in tables] != [b"080404B0"]:
        problems.append("string tables are %s, not one for 080404B0" % [t.LangID.decode("latin-1") for t in tables])
    for table in tables[:1]:
        strings = {k.decode("utf-8"): v.decode("utf-8") for k, v in table.entries.items()}
        for key, value in (("FileDescription", NAME), ("ProductName", NAME), ("Comments", NAME),
                           ("FileVersion", VERSION), ("ProductVersion", VERSION)):
            if strings.get(key) != value:
                problems.append("version string %s is %r, not %r" % (key, strings.get(key), value))
    if translations != [(b"Translation", "0x0804 0x04b0")]:
        problems.append("translations are %s, not 0x0804 with code page 1200" % translations)


def check_manifest(pe, problems):
    entries = [e for e in resource_type(pe, RT_MANIFEST) if e.id == 1]
    if not entries:
        problems.append("no application manifest (RT_MANIFEST 1)")
        return
    text = resource_data(pe, entries[0])[0][1]
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        problems.append("manifest is not XML: %s" % e)
        return
    own = root.find(ASM_V1 + "assemblyIdentity")
    wanted = MANIFEST_PROCESSORS.get(pe.FILE_HEADER.Machine)
    named = own.get("processorArchitecture") if own is not None else None
    if own is None:
        problems.append("manifest names no assembly of its own")
    elif wanted and (named or "").lower() != wanted:
        problems.append("manifest's own assembly is for processor %r, not the image's %r" % (named, wanted))
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append("manifest execution level is %s, not asInvoker" % levels)
    ids = {e.get("Id", "").lower() for e in root.iter(COMPAT + "supportedOS")}
    for os_id, name in SUPPORTED_OS.items():
        if os_id not in ids:
            problems.append("manifest does not declare %s" % name)
    controls = [e for e in root.iter(ASM_V1 + "assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls" and e.get("version") == "6.0.0.0"]
    if not controls:
        problems.append("manifest does not ask for common controls 6")


def check(path, ico_path, arch="win32", max_bytes=MAX_BYTES):
    """Every wrong fact about the executable at path, built for arch, as sentences."""
    problems = []
    with open(path, "rb") as f:
        data = f.read()
    if len(data) > max_bytes:
        problems.append("%d bytes, more than %d" % (len(data), max_bytes))
    try:
        pe = pefile.PE(data=data)
    except pefile.PEFormatError as e:
        return problems + ["not a PE image: %s" % e]
    check_image(pe, arch, problems)
    check_imports(pe, arch, problems)
    check_icon(pe, ico_path, problems)
    check_version(pe, problems)
    check_manifest(pe, problems)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arch", choices=sorted(IMAGES), default="win32")
    parser.add_argument("exe")
    parser.add_argument("icon")
    parser.add_argument("--max-bytes", type=int, default=MAX_BYTES)
    args = parser.parse_args()
    problems = check(args.exe, args.icon, args.arch, args.max_bytes)
    for p in problems:
        print("%s: %s" % (args.exe, p))
    if problems:
        return 1
    pe = pefile.PE(args.exe, fast_load=False)
    _, _, machine_name, magic_name = IMAGES[args.arch]
    print("%s: %s %s GUI, %d bytes, imports %s; icon group, version block and manifest as built"
          % (args.exe, magic_name, machine_name, len(pe.__data__),
             ", ".join(e.dll.decode() for e in pe.DIRECTORY_ENTRY_IMPORT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
