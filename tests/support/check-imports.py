#!/usr/bin/env python3
"""Checks that every import of a Windows program can be reached at run time.

    check-imports.py PROGRAM.exe [PROGRAM.exe ...]

For each program, read from the file as the loader finds it on disk:
  - every import descriptor's address table has one slot per name, none of them 0 (the loader
    fills the slots from the names; a 0 slot on disk is a table the linker left empty);
  - every delay-load descriptor has an address table whose slots each point at a load thunk
    inside an executable section of the program (until the first call the slot is the thunk that
    loads the DLL; a 0 slot is a call to address 0). GNU ld on i686 drops those thunks for
    functions declared __declspec(dllimport) when they come from a dlltool delay-load library.
Prints one line per DLL and exits 1 when any slot of any program is unresolved, 2 on a file that
is not a PE image.
"""
import re
import struct
import sys

DLL_NAME = re.compile(r"[A-Za-z0-9_.-]+\.dll", re.IGNORECASE)


class Image:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = pe + 4
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", d, coff)
        opt = coff + 20
        magic = struct.unpack_from("<H", d, opt)[0]
        if magic == 0x10B:
            self.ptr_size, self.image_base = 4, struct.unpack_from("<I", d, opt + 28)[0]
            dirs = opt + 96
        elif magic == 0x20B:
            self.ptr_size, self.image_base = 8, struct.unpack_from("<Q", d, opt + 24)[0]
            dirs = opt + 112
        else:
            raise ValueError("unknown optional header magic 0x%x" % magic)
        count = struct.unpack_from("<I", d, dirs - 4)[0]
        self.dirs = [struct.unpack_from("<II", d, dirs + 8 * i) for i in range(count)]
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            name, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", d, table + 40 * i)
            flags = struct.unpack_from("<I", d, table + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode("ascii", "replace"), va, max(vsize, raw_size),
                                  raw_ptr, raw_size, flags))

    def offset(self, rva):
        for _, va, size, raw_ptr, raw_size, _ in self.sections:
            if va <= rva < va + size:
                if rva - va >= raw_size:
                    return None  # in memory only: zero-filled at load
                return raw_ptr + rva - va
        return None

    def word(self, rva):
        off = self.offset(rva)
        if off is None:
            return 0
        return struct.unpack_from("<I" if self.ptr_size == 4 else "<Q", self.data, off)[0]

    def u32(self, rva):
        off = self.offset(rva)
        return 0 if off is None else struct.unpack_from("<I", self.data, off)[0]

    def cstring(self, rva):
        off = self.offset(rva)
        if off is None:
            return "?"
        end = self.data.index(b"\0", off)
        return self.data[off:end].decode("ascii", "replace")

    def in_image(self, rva):
        return any(va <= rva < va + size for _, va, size, _, _, _ in self.sections)

    def executable(self, rva):
        return any(va <= rva < va + size and flags & 0x20000000
                   for _, va, size, _, _, flags in self.sections)

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)


def slot_pairs(image, names_rva, slots_rva):
    """(name, slot value) for every entry of a name table and its address table."""
    ordinal_flag = 1 << (8 * image.ptr_size - 1)
    i = 0
    while True:
        entry = image.word(names_rva + i * image.ptr_size)
        if entry == 0:
            return
        name = "#%d" % (entry & 0xFFFF) if entry & ordinal_flag else image.cstring(entry + 2)
        yield name, image.word(slots_rva + i * image.ptr_size)
        i += 1


def import_descriptors(image):
    """(DLL name, name table, address table) of every import descriptor, in table order."""
    rva, _ = image.directory(1)
    if rva == 0:
        return
    at = rva
    while True:
        names, _, _, dll_rva, slots = struct.unpack_from("<IIIII", image.data, image.offset(at))
        if names == 0 and dll_rva == 0 and slots == 0:
            return
        yield image.cstring(dll_rva), names, slots
        at += 20


def check_imports(image):
    problems, lines = [], []
    for dll, names, slots in import_descriptors(image):
        entries = list(slot_pairs(image, names or slots, slots))
        empty = [n for n, v in entries if v == 0]
        lines.append("  %-24s %4d imports%s" % (dll, len(entries), ", %d empty slots" % len(empty) if empty else ""))
        problems += ["%s!%s: import slot is 0 on disk" % (dll, n) for n in empty]
    return problems, lines


def delay_descriptors(image):
    """File offsets of the program's delay-load descriptors.

    GNU ld does not fill the delay-import data directory for dlltool's delay-load libraries (the
    helper finds each descriptor through its thunks), so without the directory the image is
    searched for descriptors: relative-address form, naming a DLL, with tables inside the image.
    """
    rva, _ = image.directory(13)
    if rva:
        at = image.offset(rva)
        while at is not None:
            fields = struct.unpack_from("<8I", image.data, at)
            if fields[1] == 0 and fields[3] == 0 and fields[4] == 0:
                return
            yield at
            at += 32
        return
    d = image.data
    for _, va, size, raw_ptr, raw_size, _ in image.sections:
        for at in range(raw_ptr, raw_ptr + raw_size - 31, 4):
            attrs, dll_rva, handle, slots, names = struct.unpack_from("<5I", d, at)
            if attrs != 1 or image.offset(dll_rva) is None or image.offset(names) is None:
                continue
            if not DLL_NAME.fullmatch(image.cstring(dll_rva)):
                continue
            if all(image.offset(r) is not None or image.in_image(r) for r in (handle, slots)) and image.word(names):
                yield at


def delay_load_descriptors(image):
    """(DLL name, name table, address table) of every delay-load descriptor, as relative addresses."""
    for at in delay_descriptors(image):
        attrs, dll_rva, _, slots, names, _, _, _ = struct.unpack_from("<8I", image.data, at)
        # Descriptors of the oldest form hold addresses instead of relative addresses.
        base = 0 if attrs & 1 else image.image_base
        yield image.cstring(dll_rva - base), names - base, slots - base


def check_delay_imports(image):
    problems, lines = [], []
    for dll, names, slots in delay_load_descriptors(image):
        entries = list(slot_pairs(image, names, slots))
        bad = [n for n, v in entries if v == 0 or not image.executable(v - image.image_base)]
        lines.append("  %-24s %4d delay-loaded%s" % (dll, len(entries), ", %d without a load thunk" % len(bad) if bad else ""))
        problems += ["%s!%s: delay-load slot has no load thunk" % (dll, n) for n in bad]
        if not entries:
            problems.append("%s: delay-load descriptor with no imports" % dll)
    return problems, lines


def run_checks(paths, checks, fault, summary_ok, summary_failed):
    """Runs each check (image, path) -> (problems, lines) over every program, prints one block per
    program and a summary line; the exit code: 0 all passed, 1 a problem, 2 a file that is no PE image."""
    failed = False
    for path in paths:
        try:
            image = Image(path)
            results = [check(image, path) for check in checks]
        except (OSError, ValueError, struct.error) as e:
            print("%s: %s" % (path, e), file=sys.stderr)
            return 2
        print("%s (%d-bit)" % (path, 8 * image.ptr_size))
        for _, lines in results:
            for line in lines:
                print(line)
        problems = [p for found, _ in results for p in found]
        for problem in problems:
            print("  %s %s" % (fault, problem))
        failed |= bool(problems)
    print(summary_failed if failed else summary_ok)
    return 1 if failed else 0


def main(paths):
    if not paths:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    return run_checks(paths, [lambda image, _: check_imports(image), lambda image, _: check_delay_imports(image)],
                      "UNRESOLVED", "imports: every slot resolved", "imports: some unresolved")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
