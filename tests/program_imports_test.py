#!/usr/bin/env python3
"""Holds the program image to the system's known DLLs. The program runs elevated and
is often started from a downloads folder: any other DLL it imports by name would be
looked for beside it first, before the program's own code can restrict the search.

  program_imports_test.py <image.exe>"""
import struct
import sys

# Libraries the loader always takes from the system directory, on every system the
# program supports (the KnownDLLs section; ntdll is mapped by the kernel).
KNOWN = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "shell32.dll", "user32.dll",
}
# Bound through the manifest's side-by-side dependency, not by the search order.
MANIFEST = {"comctl32.dll"}


def imported_dlls(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    import_rva, import_size = struct.unpack_from("<II", data, directories + 8)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        base = table + 40 * i
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, base + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"address {rva:#x} outside the sections")

    names = []
    if import_rva == 0:
        return names
    descriptor = offset(import_rva)
    while True:
        fields = struct.unpack_from("<IIIII", data, descriptor)
        if fields == (0, 0, 0, 0, 0):
            break
        name = offset(fields[3])
        names.append(data[name:data.index(b"\0", name)].decode("ascii"))
        descriptor += 20
    # Delay-loaded libraries are looked for by the same search order.
    delay_rva = struct.unpack_from("<I", data, directories + 13 * 8)[0]
    if delay_rva:
        descriptor = offset(delay_rva)
        while True:
            fields = struct.unpack_from("<IIIIIIII", data, descriptor)
            if not any(fields):
                break
            name = offset(fields[1])
            names.append(data[name:data.index(b"\0", name)].decode("ascii"))
            descriptor += 32
    return names


def main():
    with open(sys.argv[1], "rb") as image:
        names = imported_dlls(image.read())
    if not names:
        print("no imports found")
        return 1
    faults = [name for name in names if name.lower() not in KNOWN | MANIFEST]
    for name in faults:
        print(f"imports {name}, which is not a known DLL")
    print(f"{len(names)} imported DLLs: {', '.join(names)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
