#!/usr/bin/env python3
"""Reads back archives that the backup's packer writes, with other readers:
Info-ZIP's unzip -t and zipinfo, 7-Zip's 7z t, and Python's zipfile.

usage: check-archive.py [--wine-paths] PACK_COMMAND...
PACK_COMMAND packs SOURCE_DIR into ARCHIVE given as its last two arguments
(backup_pack, or backup_pack.exe behind the Wine launcher with --wine-paths,
which hands it Z:\\ paths). Exits 0 when every check holds.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

DOS_DIRECTORY = 0x10
UTF8_NAMES = 0x800
LOCAL_HEADER = 0x04034B50


class Checker:
    def __init__(self, pack, wine_paths):
        self.pack, self.wine_paths, self.failures = pack, wine_paths, 0

    def expect(self, condition, what):
        if not condition:
            self.failures += 1
            print("FAILED: " + what)

    def run_pack(self, source, archive):
        args = [source, archive]
        if self.wine_paths:
            args = ["Z:" + a.replace("/", "\\") for a in args]
        result = subprocess.run(self.pack + args, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        self.expect(result.returncode == 0, "packing %s: %s" % (source, result.stderr.strip()))

    def check_utf8_flags(self, archive, infos):
        """Every name is UTF-8, ASCII ones too: both headers of every entry carry the flag."""
        unmarked = []
        with open(archive, "rb") as f:
            for info in infos:
                f.seek(info.header_offset)
                signature, local_flags = struct.unpack("<I2xH", f.read(8))
                if signature != LOCAL_HEADER or not local_flags & UTF8_NAMES or not info.flag_bits & UTF8_NAMES:
                    unmarked.append((info.filename, hex(local_flags), hex(info.flag_bits)))
        self.expect(not unmarked, "%d of %d entries lack the UTF-8 flag (name, local, central): %s" % (
            len(unmarked), len(infos), unmarked[:3]))

    def check_with_info_zip(self, archive, entries):
        env = dict(os.environ, LC_ALL="C.UTF-8")
        test = subprocess.run(["unzip", "-t", archive], capture_output=True, encoding="utf-8", errors="replace", env=env)
        self.expect(test.returncode == 0 and "No errors detected" in test.stdout, "unzip -t: " + test.stdout[-300:])
        listing = subprocess.run(["zipinfo", archive], capture_output=True, env=env).stdout.splitlines()[2:-1]
        self.expect(len(listing) == entries, "zipinfo lists %d entries, not %d" % (len(listing), entries))
        self.expect(all(b" stor " in line for line in listing), "zipinfo shows an entry that is not stored")
        self.check_with_7zip(archive)

    def check_with_7zip(self, archive):
        test = subprocess.run(["7z", "t", archive], capture_output=True, encoding="utf-8", errors="replace")
        self.expect(test.returncode == 0 and "Everything is Ok" in test.stdout, "7z t: " + test.stdout[-300:])

    def check_entries(self, archive, expected):
        """expected: (name, bytes or None for a folder, modification time) in archive order."""
        with zipfile.ZipFile(archive) as zf:
            infos = zf.infolist()
            self.expect([i.filename for i in infos] == [e[0] for e in expected],
                        "names or order differ:\n  %s\n  %s" % ([i.filename for i in infos], [e[0] for e in expected]))
            for info, (name, data, mtime) in zip(infos, expected):
                self.expect(info.compress_type == zipfile.ZIP_STORED, name + " is not stored")
                self.expect(info.create_system == 0, name + " is not marked as made on MS-DOS/Windows")
                local = time.localtime(mtime)
                stamp = local[:5] + (local.tm_sec - local.tm_sec % 2,)
                self.expect(info.date_time == stamp, "%s has time %s, not %s" % (name, info.date_time, stamp))
                if data is None:
                    self.expect(info.file_size == 0 and info.external_attr == DOS_DIRECTORY,
                                name + " is not an empty folder entry")
                else:
                    self.expect(zf.read(info) == data, name + " has other contents than its file")
        self.check_utf8_flags(archive, infos)
        self.check_with_info_zip(archive, len(expected))


def write(root, relative, data, mtime):
    path = os.path.join(root, *relative.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def folder_time(root, relative):
    return os.stat(os.path.join(root, *relative.split("/"))).st_mtime


def main():
    args = sys.argv[1:]
    wine_paths = args[:1] == ["--wine-paths"]
    checker = Checker(args[1:] if wine_paths else args, wine_paths)
    work = tempfile.mkdtemp(prefix="ks-archive-check-")
    try:
        base = time.mktime((2016, 3, 7, 14, 5, 9, 0, 0, -1))
        old = os.path.join(work, "old")
        files = [  # in packing order
            ("backup.txt", b"a file beside the backup folder", base),
            ("tomcat/backup/kept.txt", b"only the top backup folder is left out", base + 60),
            ("tomcat/conf/server.xml", b'<Server port="8005"/>\r\n', base + 3601),
            ("tomcat/lib/catalina.jar", bytes(range(256)) * 12289, base - 86400 * 400),
            ("tomcat/logs/empty.log", b"", base + 7),
            ("tomcat/webapps/kestrin/WEB-INF/Ärger über €.properties", "ü=€".encode(), base + 2),
            ("日本語/説明.txt", "説明".encode(), base + 4),
        ]
        for name, data, mtime in files:
            write(old, name, data, mtime)
        write(old, "backup/Updater.log", b"left out", base)
        write(old, "Backup2/old.zip", b"left out too", base)
        os.makedirs(os.path.join(old, "pgsql", "data", "empty"))
        folders = ["pgsql", "pgsql/data", "pgsql/data/empty", "tomcat", "tomcat/backup", "tomcat/conf",
                   "tomcat/lib", "tomcat/logs", "tomcat/webapps", "tomcat/webapps/kestrin",
                   "tomcat/webapps/kestrin/WEB-INF", "日本語"]
        expected = [("\\" + n.replace("/", "\\"), d, t) for n, d, t in files]
        expected += [("\\" + f.replace("/", "\\") + "\\", None, folder_time(old, f)) for f in folders]

        archive = os.path.join(work, "out", "2016-03-07 14.05.09.zip")
        os.makedirs(os.path.dirname(archive))
        checker.run_pack(old, archive)
        checker.check_entries(archive, expected)

        # Packing again into the same archive adds to it; a name that is there already is replaced.
        again = os.path.join(work, "again")
        write(again, "tomcat/conf/server.xml", b"<Server port='9005'/>", base + 10)
        write(again, "added.txt", b"new", base + 12)
        checker.run_pack(again, archive)
        replaced = {"\\tomcat\\conf\\server.xml": (b"<Server port='9005'/>", base + 10),
                    "\\tomcat\\": (None, folder_time(again, "tomcat")),
                    "\\tomcat\\conf\\": (None, folder_time(again, "tomcat/conf"))}
        expected = [(n,) + replaced.get(n, (d, t)) for n, d, t in expected]
        expected += [("\\added.txt", b"new", base + 12)]
        checker.check_entries(archive, expected)

        # More entries than the classic end record can count: the ZIP64 end record says how many.
        many = os.path.join(work, "many")
        os.makedirs(many)
        count = 65600
        for i in range(count):
            with open(os.path.join(many, "c%05d.class" % i), "wb") as f:
                f.write(b"\xca\xfe")
        big = os.path.join(work, "out", "many.zip")
        checker.run_pack(many, big)
        with zipfile.ZipFile(big) as zf:
            names = zf.namelist()
            checker.expect(len(names) == count and names[-1] == "\\c%05d.class" % (count - 1),
                           "the ZIP64 archive holds %d entries" % len(names))
            checker.expect(zf.testzip() is None, "an entry of the ZIP64 archive is damaged")
            checker.check_utf8_flags(big, zf.infolist())
        test = subprocess.run(["unzip", "-tq", big], capture_output=True, encoding="utf-8", errors="replace")
        checker.expect(test.returncode == 0, "unzip -t of the ZIP64 archive: " + test.stdout[-300:])
        checker.check_with_7zip(big)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("archive checks: %d failed" % checker.failures)
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
