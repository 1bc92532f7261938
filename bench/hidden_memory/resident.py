"""The memory a process tree holds in RAM with every page counted once, read from /proc/<pid>/pagemap (needs
root, as the benchmarks run).

The tree's PSS charges a page shared with a process outside the tree only in part, so it moves whenever another
program that maps the same libraries (any GTK or web-engine program, such as another copy of this one in a test)
starts or ends. Counting the tree's distinct resident pages instead gives the memory the tree would take alone,
which stays put while the rest of the machine changes: hidden and shown states measured minutes apart compare."""

import struct

PAGE = 4096
PRESENT = 1 << 63
FRAME = (1 << 55) - 1


def resident_ranges(pid):
    """The address ranges of a process's mappings that have any page resident."""
    ranges, current = [], None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if "-" in fields[0] and not fields[0].endswith(":"):
                start, end = fields[0].split("-")
                current = (int(start, 16), int(end, 16))
            elif fields[0] == "Rss:" and int(fields[1]) > 0:
                ranges.append(current)
    return ranges


def resident_frames(pid):
    """The physical frames a process has resident (empty when they cannot be read)."""
    frames = set()
    try:
        ranges = resident_ranges(pid)
        with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            for start, end in ranges:
                pagemap.seek(start // PAGE * 8)
                for (entry,) in struct.iter_unpack("<Q", pagemap.read((end - start) // PAGE * 8)):
                    if entry & PRESENT:
                        frames.add(entry & FRAME)
    except OSError:
        return set()
    # Without the right to see frame numbers every entry reads as frame 0: nothing to count by.
    return set() if frames == {0} else frames


def tree_resident_kib(pids):
    """KiB of RAM the processes hold, each page once however many of them map it; None when unreadable."""
    frames = set()
    for pid in pids:
        frames |= resident_frames(pid)
    return len(frames) * PAGE // 1024 if frames else None
