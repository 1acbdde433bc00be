#!/usr/bin/python3
"""Reads the built DLL back as Windows would see it and checks what a host
relies on: the machine, the export table, the import table and the version
resource.

    check_dll.py exports|imports|version DLL x86|x64 [ENTRY_POINTS_FILE]
    check_dll.py import-library LIBRARY x86|x64 ENTRY_POINTS_FILE NM

Prints what differs and exits 1 on any difference."""

import fnmatch
import re
import subprocess
import sys

import pefile

MACHINES = {
    "x86": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
    "x64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"],
}

# What Windows itself provides. Anything else, the compiler's runtime DLLs
# above all, would have to be shipped beside the filter.
SYSTEM_DLLS = ["kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "api-ms-win-crt-*.dll"]

STRINGS = {
    "Comments": "",
    "CompanyName": "",
    "FileDescription": "",
    "FileVersion": "0.0.0.0 (0)",
    "InternalName": "",
    "LegalCopyright": "",
    "LegalTrademarks": "",
    "OriginalFilename": "lorvantessima.dll",
    "PrivateBuild": "",
    "ProductName": "",
    "ProductVersion": "0.0.0",
    "SpecialBuild": "",
}

FIXED = {
    "Signature": 0xFEEF04BD,
    "StrucVersion": 0x00010000,
    "FileVersionMS": 0,
    "FileVersionLS": 0,
    "ProductVersionMS": 0,
    "ProductVersionLS": 0,
    "FileFlagsMask": 0,
    "FileFlags": 0,
    "FileOS": 0,
    "FileType": 0,
    "FileSubtype": 0,
    "FileDateMS": 0,
    "FileDateLS": 0,
}

problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)


def check_exports(pe, entry_points_file):
    expected = entry_points(entry_points_file)
    directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    expect(directory is not None, "no export table")
    if directory is None:
        return
    names = [s.name.decode() if s.name else "#%d" % s.ordinal for s in directory.symbols]
    # Exactly the plain names: no "_mfilter_open@4", no "mfilter_open@4"
    # beside them, nothing of the runtime's.
    expect(sorted(names) == expected,
           "exports differ\n  expected: %s\n  found:    %s" % (expected, sorted(names)))
    forwarded = [s.name.decode() for s in directory.symbols if s.forwarder]
    expect(not forwarded, "forwarded exports: %s" % forwarded)
    expect(directory.name == b"lorvantessima.dll",
           "export table names the DLL %r" % directory.name)


def entry_points(path):
    with open(path) as f:
        return sorted(line.strip() for line in f if line.strip())


def check_import_library(path, machine, entry_points_file, nm):
    """The functions a client can link: every entry point, on x86 under the
    decorated name that the header's stdcall prototypes give."""
    listing = subprocess.run([nm, "--defined-only", path], check=True,
                             capture_output=True, text=True).stdout
    symbols = sorted(set(re.findall(r" T (\S+)$", listing, re.MULTILINE)))
    if machine == "x86":
        pattern = r"_(mfilter_\w+)@\d+"
    else:
        pattern = r"(mfilter_\w+)"
    names = sorted(m.group(1) for m in (re.fullmatch(pattern, s) for s in symbols) if m)
    expect(len(names) == len(symbols) and names == entry_points(entry_points_file),
           "import library functions differ\n  expected: %s\n  found:    %s"
           % (entry_points(entry_points_file), symbols))


def check_imports(pe):
    dlls = [entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    dlls += [entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    expect(dlls, "no imports at all: the import table was not read")
    for dll in dlls:
        expect(any(fnmatch.fnmatch(dll.lower(), pattern) for pattern in SYSTEM_DLLS),
               "imports %s, which is not a system DLL" % dll)


def version_resource(pe):
    """The one resource's type, name and language, or None."""
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    expect(root is not None, "no resources")
    if root is None:
        return
    types = [entry.id for entry in root.entries]
    expect(types == [pefile.RESOURCE_TYPE["RT_VERSION"]],
           "resource types %s, expected the version resource alone" % types)
    for entry in root.entries:
        names = [name.id for name in entry.directory.entries]
        expect(names == [1], "resource type %s has names %s" % (entry.id, names))
        for name in entry.directory.entries:
            languages = [language.id for language in name.directory.entries]
            expect(len(languages) == 1,
                   "resource %s/%s in %d languages" % (entry.id, name.id, len(languages)))


def check_version(pe):
    version_resource(pe)
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    expect(fixed, "no fixed version information")
    if fixed:
        for field, value in FIXED.items():
            found = getattr(fixed[0], field)
            expect(found == value, "fixed part %s is 0x%X, expected 0x%X" % (field, found, value))

    tables = []
    translations = []
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            if block.Key == b"StringFileInfo":
                tables += block.StringTable
            elif block.Key == b"VarFileInfo":
                for var in block.Var:
                    translations += var.entry.items()
    expect(len(tables) == 1, "%d string tables, expected 1" % len(tables))
    for table in tables:
        found = {k.decode(): v.decode() for k, v in table.entries.items()}
        expect(found == STRINGS, "strings differ\n  expected: %s\n  found:    %s" % (STRINGS, found))
        # Readers find the table through the translation entry.
        expect(translations == [(b"Translation", "0x0409 0x04b0")]
               and table.LangID.lower() == b"040904b0",
               "string table %s, translations %s" % (table.LangID, translations))


def main():
    what, path, machine = sys.argv[1], sys.argv[2], sys.argv[3]
    if what == "import-library":
        check_import_library(path, machine, sys.argv[4], sys.argv[5])
        finish(what, path)
        return
    pe = pefile.PE(path)
    expect(pe.FILE_HEADER.Machine == MACHINES[machine],
           "machine 0x%X, expected %s" % (pe.FILE_HEADER.Machine, machine))
    expect(pe.is_dll(), "not a DLL")
    if what == "exports":
        check_exports(pe, sys.argv[4])
    elif what == "imports":
        check_imports(pe)
    elif what == "version":
        check_version(pe)
    else:
        sys.exit("unknown check " + what)
    finish(what, path)


def finish(what, path):
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print("%s of %s: as expected" % (what, path))


if __name__ == "__main__":
    main()
