#!/usr/bin/env python3
"""check-hardening.py must refuse each program that lacks one of its defences, and name that one:
the fixture program built without stack protection and again without FORTIFY, and copies of the
built Server Manager with a static import, a delay-loaded DLL or its manifest's common controls
changed, or without its debug file.

    check-hardening-test.py KsManager.exe unprotected_fixture.exe unfortified_fixture.exe
"""
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
checker = os.path.join(here, "check-hardening.py")
spec = importlib.util.spec_from_file_location("check_hardening", checker)
ch = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ch)
ci = ch.ci

STACK, FORTIFY = "no stack protection", "no FORTIFY"


def import_name_offset(image, dll):
    """File offset of the name of the static import dll."""
    at = image.directory(1)[0]
    while True:
        fields = struct.unpack_from("<5I", image.data, image.offset(at))
        if fields[3] == 0:
            raise ValueError("no import of " + dll)
        if image.cstring(fields[3]).lower() == dll.lower():
            return image.offset(fields[3])
        at += 20


def delay_name_offset(image, dll):
    """File offset of the name of the delay-loaded dll."""
    for at in ci.delay_descriptors(image):
        attrs, dll_rva = struct.unpack_from("<2I", image.data, at)
        rva = dll_rva - (0 if attrs & 1 else image.image_base)
        if image.cstring(rva).lower() == dll.lower():
            return image.offset(rva)
    raise ValueError("no delay-load of " + dll)


def replaced(data, offset, old, new):
    """data with the bytes old at offset replaced by new, NUL-padded to the old length."""
    assert data[offset:offset + len(old)].lower() == old.lower() and len(new) <= len(old)
    return data[:offset] + new + bytes(len(old) - len(new)) + data[offset + len(old):]


def run(path):
    result = subprocess.run([sys.executable, checker, path], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def main(program, unprotected, unfortified):
    image = ci.Image(program)
    data = image.data
    manifest = ch.manifest(image)
    manifest_at = data.find(manifest)
    controls = b"Microsoft.Windows.Common-Controls"
    # (what, file to check or bytes of a changed copy, keep the debug file, expected exit,
    #  texts the output must hold, texts it must not hold)
    cases = [
        ("the built program", program, True, 0, ["every program has it"], [STACK, FORTIFY]),
        ("built without -fstack-protector-strong", unprotected, True, 1, [STACK], [FORTIFY]),
        ("built without -D_FORTIFY_SOURCE", unfortified, True, 1, [FORTIFY], [STACK]),
        ("VERSION.dll imported in place of ADVAPI32.dll",
         replaced(data, import_name_offset(image, "ADVAPI32.dll"), b"ADVAPI32.dll", b"VERSION.dll"), True, 1,
         ["VERSION.dll imported: not a KnownDLL"], [STACK, FORTIFY]),
        ("dwmapi.dll delay-loaded in place of ws2_32.dll",
         replaced(data, delay_name_offset(image, "ws2_32.dll"), b"ws2_32.dll", b"dwmapi.dll"), True, 1,
         ["dwmapi.dll delay-loaded: not a KnownDLL"], [STACK, FORTIFY]),
        ("a manifest that does not bind the common controls 6",
         replaced(data, data.index(controls, manifest_at), controls, b"Microsoft.Windows.Common-Kontrols"), True, 1,
         ["manifest does not bind the common controls 6"], [STACK, FORTIFY]),
        ("no debug file beside the program", data, False, 1, ["cannot be checked"], []),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for i, (what, source, keep_debug, expected, wanted, unwanted) in enumerate(cases):
            if isinstance(source, str):
                path = source
            else:
                path = os.path.join(folder, "case%d.exe" % i)
                with open(path, "wb") as f:
                    f.write(source)
                if keep_debug:
                    shutil.copyfile(program + ".debug", path + ".debug")
            code, out = run(path)
            missing = [w for w in wanted if w not in out]
            extra = [u for u in unwanted if u in out]
            if code != expected or missing or extra:
                failures.append("%s: exit %d (expected %d), missing %s, unexpected %s:\n%s"
                                % (what, code, expected, missing, extra, out))
    for failure in failures:
        print("FAIL", failure)
    print("check-hardening: %d passed, %d failed" % (len(cases) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
