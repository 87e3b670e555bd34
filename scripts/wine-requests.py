#!/usr/bin/env python3
"""Counts the wineserver requests a program made from its start until its first top-level
window was shown, from the trace of a wineserver run with -d1 (its standard error).

    wine-requests.py TRACE PROGRAM.exe [PROGRAM.exe ...]

Prints one line per program: its name and the count, for the last start of that program in
the trace (earlier ones warm up the prefix), or "none" when the trace holds no start of it
whose window showed. Unlike a start's time, the count is the same from run to run whatever
else the machine does, so it tells a change of the work from a change of the load.
"""
import re
import sys

# "0024: init_first_thread( unix_pid=..." is a request, "0024: init_first_thread() = 0 {...}"
# its reply; the four hex digits name the thread inside the server and are reused once the
# thread has ended.
LINE = re.compile(r"^([0-9a-f]{4,8}): (\w+)\((.*)$")
UNIX_PID = re.compile(r"unix_pid=(\d+)")
IMAGE = re.compile(r'imagepath=L"(?:[^"\\]|\\.)*?([^"\\]+)"')
NEW_STYLE = re.compile(r"new_style=([0-9a-f]+)")
WS_CHILD, WS_VISIBLE = 0x40000000, 0x10000000


def count(trace):
    """The starts in the trace, in order: [image name, requests until shown, shown]."""
    starts, by_pid, by_thread = [], {}, {}
    for line in trace:
        match = LINE.match(line)
        if not match:
            continue
        thread, name, rest = match.groups()
        is_reply = rest.startswith(") = ")
        if not is_reply and name in ("init_first_thread", "init_thread"):
            pid = UNIX_PID.search(rest)
            if pid:
                if name == "init_first_thread":
                    by_pid[pid.group(1)] = [None, 0, False]
                    starts.append(by_pid[pid.group(1)])
                by_thread[thread] = by_pid.get(pid.group(1))
        start = by_thread.get(thread)
        if start is None or start[2]:
            continue
        if not is_reply:
            start[1] += 1
        elif name == "get_startup_info" and start[0] is None:
            image = IMAGE.search(rest)
            if image:
                start[0] = image.group(1).lower()
        elif name == "set_window_pos":
            style = NEW_STYLE.search(rest)
            if style and int(style.group(1), 16) & (WS_VISIBLE | WS_CHILD) == WS_VISIBLE:
                start[2] = True
    return starts


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], errors="replace") as trace:
        starts = count(trace)
    for program in sys.argv[2:]:
        shown = [n for image, n, done in starts if done and image == program.lower()]
        print(program, shown[-1] if shown else "none")


if __name__ == "__main__":
    main()
