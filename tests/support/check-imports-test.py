#!/usr/bin/env python3
"""check-imports.py must fail on the faults it exists for: copies of a built program with one
import slot or one delay-load slot emptied, as the i686 linker left them.

    check-imports-test.py PROGRAM.exe
"""
import importlib.util
import os
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
checker = os.path.join(here, "check-imports.py")
spec = importlib.util.spec_from_file_location("check_imports", checker)
ci = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ci)


def first_import_slot(image):
    rva, _ = image.directory(1)
    slots = struct.unpack_from("<5I", image.data, image.offset(rva))[4]
    return image.offset(slots)


def first_delay_slot(image):
    at = next(ci.delay_descriptors(image))
    return image.offset(struct.unpack_from("<8I", image.data, at)[3])


def run(path):
    result = subprocess.run([sys.executable, checker, path], capture_output=True, text=True)
    return result.returncode, result.stdout


def main(program):
    failures = []
    code, out = run(program)
    if code != 0:
        failures.append("the built program itself does not pass:\n" + out)
    image = ci.Image(program)
    cases = [("an empty import slot", first_import_slot(image), "import slot is 0 on disk"),
             ("a delay-load slot without its thunk", first_delay_slot(image), "has no load thunk")]
    with tempfile.TemporaryDirectory() as folder:
        for name, offset, expected in cases:
            damaged = bytearray(image.data)
            damaged[offset:offset + image.ptr_size] = bytes(image.ptr_size)
            path = os.path.join(folder, "damaged.exe")
            with open(path, "wb") as f:
                f.write(damaged)
            code, out = run(path)
            if code != 1 or expected not in out:
                failures.append("%s: exit %d, expected 1 and \"%s\":\n%s" % (name, code, expected, out))
    for failure in failures:
        print("FAIL", failure)
    print("check-imports: %d passed, %d failed" % (1 + len(cases) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
