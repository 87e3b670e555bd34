#!/usr/bin/env python3
"""Checks the defences a shipped Windows program must carry, read from the built files.

    check-hardening.py PROGRAM.exe [PROGRAM.exe ...]

For each program (and the PROGRAM.exe.debug beside it, which holds its symbols):
  - DLLs: every DLL it imports, statically or delay-loaded, is a KnownDLL of every Windows it
    supports (7 to 11), which Windows maps from the system folder whatever lies beside the
    program. COMCTL32 is allowed only when the program's embedded manifest binds it to the
    common controls 6, which Windows takes from its side-by-side store (WinSxS), not from the
    program's folder (a ".local" folder is ignored too once a program has a manifest).
    Any other DLL must be loaded at run time from the system folder (common/SystemFunction.h).
  - stack protection (-fstack-protector-strong): calls from the program's code to
    __stack_chk_fail, the canary check's failure path. It is linked statically (the program's
    own, common/StackGuard.cpp, or libssp's), so it is found by its symbol in the debug file and
    its calls in the program's code: the symbol alone proves nothing, as libssp brings it in
    with FORTIFY's checked functions too.
  - FORTIFY (-D_FORTIFY_SOURCE=2 with optimisation): calls to the checked functions
    (__memcpy_chk, __strcpy_chk, ...) that mingw-w64's headers put where a destination's size
    is known.
Prints what it found for each program and exits 1 when any program lacks one of them, 2 on a
file that is not a PE image.
"""
import bisect
import importlib.util
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

here = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("check_imports", os.path.join(here, "check-imports.py"))
ci = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ci)

# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs, the names found there on every
# version from Windows 7 to Windows 11. Left out, as they are missing on some of them: combase,
# coml2, gdiplus and shcore (not on Windows 7), lpk, usp10, urlmon, wininet and iertutil (not on
# Windows 10 and 11); the wow64 DLLs are not for programs to import.
KNOWN_DLLS = {
    "advapi32", "clbcatq", "comdlg32", "difxapi", "gdi32", "imagehlp", "imm32", "kernel32",
    "msctf", "msvcrt", "normaliz", "nsi", "ole32", "oleaut32", "psapi", "rpcrt4", "sechost",
    "setupapi", "shell32", "shlwapi", "user32", "wldap32", "ws2_32",
}

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
CANARY_FAILURES = ("__stack_chk_fail", "__stack_chk_fail_local")
CHECKED_FUNCTION = re.compile(r"__[a-z0-9_]+_chk")


def manifest(image):
    """The program's embedded manifest (RT_MANIFEST, ID 1, the one Windows reads at its start)."""
    rva, _ = image.directory(2)
    if rva == 0:
        return None

    def entry(directory, wanted):
        off = image.offset(rva + directory)
        named, ids = struct.unpack_from("<HH", image.data, off + 12)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", image.data, off + 16 + 8 * i)
            if wanted is None or (not ident & 0x80000000 and ident == wanted):
                return target
        return None

    at = 0
    for wanted in (24, 1):
        target = entry(at, wanted)
        if target is None or not target & 0x80000000:
            return None
        at = target & 0x7FFFFFFF
    data_entry = entry(at, None)
    if data_entry is None or data_entry & 0x80000000:
        return None
    data_rva, size = struct.unpack_from("<II", image.data, image.offset(rva + data_entry))
    off = image.offset(data_rva)
    return None if off is None else image.data[off:off + size]


def binds_common_controls_6(text):
    """Whether a manifest depends on Microsoft's common controls 6 (signed by Microsoft)."""
    try:
        root = ET.fromstring(text)
    except ET.ParseError:
        return False
    for identity in root.iter(ASM_V1 + "assemblyIdentity"):
        if (identity.get("name") == "Microsoft.Windows.Common-Controls"
                and identity.get("version", "").startswith("6.")
                and (identity.get("publicKeyToken") or "").lower() == "6595b64144ccf1df"):
            return True
    return False


def check_dlls(image):
    problems, lines = [], []
    bound = manifest(image)
    comctl6 = bound is not None and binds_common_controls_6(bound)
    imports = [(dll, "imported") for dll, _, _ in ci.import_descriptors(image)]
    imports += [(dll, "delay-loaded") for dll, _, _ in ci.delay_load_descriptors(image)]
    for dll, how in imports:
        base = dll.lower()
        base = base[:-4] if base.endswith(".dll") else base
        if base in KNOWN_DLLS:
            why = "KnownDLL"
        elif base == "comctl32" and comctl6:
            why = "common controls 6 through the manifest"
        else:
            why = None
            reason = ("its manifest does not bind the common controls 6" if base == "comctl32"
                      else "not a KnownDLL of every supported Windows")
            problems.append("%s %s: %s, so Windows looks for it beside the program first" % (dll, how, reason))
        lines.append("  %-24s %-13s %s" % (dll, how, why or "NOT ALLOWED"))
    return problems, lines


def symbols(path):
    """Address of every function symbol of a PE file's COFF symbol table, by name."""
    image = ci.Image(path)
    pe = struct.unpack_from("<I", image.data, 0x3C)[0]
    table, count = struct.unpack_from("<II", image.data, pe + 4 + 8)
    if table == 0 or count == 0:
        return {}
    strings = table + 18 * count
    found = {}
    i = 0
    while i < count:
        raw, value, section, kind, _, aux = struct.unpack_from("<8sIhHBB", image.data, table + 18 * i)
        i += 1 + aux
        if section <= 0 or section > len(image.sections) or (kind >> 4) != 2:  # functions only
            continue
        if raw[:4] == b"\0\0\0\0":
            start = strings + struct.unpack_from("<I", raw, 4)[0]
            name = image.data[start:image.data.index(b"\0", start)]
        else:
            name = raw.rstrip(b"\0")
        name = name.decode("ascii", "replace")
        if image.ptr_size == 4 and name.startswith("_"):
            name = name[1:]  # 32-bit C names carry a leading underscore
        found.setdefault(name, image.image_base + image.sections[section - 1][1] + value)
    return found


def direct_calls(image, targets):
    """The addresses of the direct calls and jumps (rel32) in the program's executable sections to
    each of the addresses targets."""
    sites = {t: [] for t in targets}
    d = image.data
    for _, va, _, raw_ptr, raw_size, flags in image.sections:
        if not flags & 0x20000000:
            continue
        end = raw_ptr + raw_size - 5
        for opcode in (b"\xe8", b"\xe9"):
            at = d.find(opcode, raw_ptr, end + 1)
            while at != -1:
                site = image.image_base + va + (at - raw_ptr)
                target = site + 5 + struct.unpack_from("<i", d, at + 1)[0]
                if target in sites:
                    sites[target].append(site)
                at = d.find(opcode, at + 1, end + 1)
    return sites


def check_code(image, path):
    debug = path + ".debug"
    if not os.path.exists(debug):
        return ["no %s beside the program: its stack protection and FORTIFY cannot be checked"
                % os.path.basename(debug)], []
    names = symbols(debug)
    canary = {names[n]: n for n in CANARY_FAILURES if n in names}
    checked = {a: n for n, a in names.items() if CHECKED_FUNCTION.fullmatch(n)}
    # libssp's own functions call each other (__stack_chk_fail_local calls __stack_chk_fail, a
    # checked function __chk_fail): only calls from the rest of the program count.
    libssp = set(canary.values()) | set(checked.values()) | {"__chk_fail"}
    starts = sorted((a, n) for n, a in names.items())

    def from_program(site):
        i = bisect.bisect_right(starts, (site, "\uffff")) - 1
        return i < 0 or starts[i][1] not in libssp

    sites = direct_calls(image, list(canary) + list(checked))
    counts = {a: sum(1 for site in s if from_program(site)) for a, s in sites.items()}
    problems, lines = [], []
    canary_calls = sum(counts[a] for a in canary)
    lines.append("  stack protection: %d calls to __stack_chk_fail%s" % (
        canary_calls, "" if canary else " (not linked)"))
    if canary_calls == 0:
        problems.append("no stack protection: no call to __stack_chk_fail (built without -fstack-protector-strong?)")
    fortified = {checked[a]: c for a, c in counts.items() if a in checked and c}
    lines.append("  FORTIFY: %s" % (", ".join("%d calls to %s" % (c, n) for n, c in sorted(fortified.items()))
                                    or "no calls to a checked function"))
    if not fortified:
        problems.append("no FORTIFY: no call to a __*_chk function (built without -D_FORTIFY_SOURCE=2 and -O?)")
    return problems, lines


def main(paths):
    if not paths:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    return ci.run_checks(paths, [lambda image, _: check_dlls(image), check_code], "FAULT",
                         "hardening: every program has it", "hardening: some programs lack it")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
