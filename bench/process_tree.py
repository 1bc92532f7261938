"""A process and everything it started, read from /proc: shared by the benchmarks."""
import os


def descendants(pid):
    """pid followed by every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def smaps_mappings(pid):
    """(name, {field: KiB}) for each mapping in /proc/<pid>/smaps (the name empty for anonymous memory); nothing
    if the process has gone."""
    name, sizes, found = None, None, []
    try:
        with open(f"/proc/{pid}/smaps") as smaps:
            for line in smaps:
                fields = line.split()
                if not fields:
                    continue
                if not fields[0].endswith(":"):
                    # A mapping's header: address range, permissions, offset, device, inode, then the name.
                    name, sizes = " ".join(fields[5:]), {}
                    found.append((name, sizes))
                elif sizes is not None and len(fields) == 3 and fields[2] == "kB":
                    sizes[fields[0][:-1]] = int(fields[1])
    except OSError:
        return []
    return found
