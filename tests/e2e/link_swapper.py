#!/usr/bin/env python3
"""Swaps a folder for a link the moment a Windows program works in it.

    link_swapper.py EVENT FOLDER TARGET READY

Runs on the host, beside Wine: Windows programs there cannot make links,
and a Unix process is not bound by Windows sharing, so it can do what a
user of the machine would do to a folder an installer holds open.

EVENT is "close" (the first file written in FOLDER is closed) or "create"
(the first file is created in FOLDER, still open). FOLDER need not exist
yet: its parent is watched until it appears. Then FOLDER and a link to
TARGET change places in one step (renameat2 with RENAME_EXCHANGE): FOLDER
becomes the link, the real folder lives on as ".<name>.swapped" beside it.
READY is created once the watches are in place, and ".<name>.swapped.done"
beside FOLDER once the swap happened. Ends after the swap, or after 120 s.
"""
import ctypes
import os
import select
import struct
import sys
import time

IN_CREATE = 0x100
IN_CLOSE_WRITE = 0x8
IN_ISDIR = 0x40000000
RENAME_EXCHANGE = 2
AT_FDCWD = -100

libc = ctypes.CDLL(None, use_errno=True)


def check(result):
    if result < 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))
    return result


def events(fd):
    data = os.read(fd, 65536)
    offset = 0
    while offset < len(data):
        wd, mask, _, length = struct.unpack_from("iIII", data, offset)
        name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
        offset += 16 + length
        yield wd, mask, name


def main():
    event, folder, target, ready = sys.argv[1:5]
    folder = folder.rstrip("/")
    parent, name = os.path.split(folder)
    swapped = os.path.join(parent, "." + name + ".swapped")
    os.symlink(target, swapped)
    fd = check(libc.inotify_init1(os.O_NONBLOCK))
    parent_watch = check(libc.inotify_add_watch(fd, parent.encode(), IN_CREATE))
    folder_watch = None
    wanted = IN_CLOSE_WRITE if event == "close" else IN_CREATE

    def watch_folder():
        nonlocal folder_watch
        if folder_watch is None and os.path.isdir(folder) and not os.path.islink(folder):
            folder_watch = check(libc.inotify_add_watch(fd, folder.encode(), wanted))

    watch_folder()
    open(ready, "w").close()
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        select.select([fd], [], [], 1)
        try:
            batch = list(events(fd))
        except BlockingIOError:
            continue
        for wd, mask, entry in batch:
            if wd == parent_watch and entry == name.encode() and mask & IN_ISDIR:
                watch_folder()
            elif wd == folder_watch and mask & wanted and not mask & IN_ISDIR:
                check(libc.renameat2(AT_FDCWD, swapped.encode(), AT_FDCWD, folder.encode(), RENAME_EXCHANGE))
                open(swapped + ".done", "w").close()
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
