"""Where the program's memory over the floor sits: each process of the tree (the UI process, the web process, the
network process), by kind of mapping, as the difference of the program's medians from the floor's.

Three measures per mapping, read from /proc/<pid>/smaps once the page has settled:
- PSS, which divides a shared page among every process that maps it: a library's PSS moves with whatever else on
  the machine maps that library (other programs built on the same engine above all);
- private memory (Private_Clean + Private_Dirty): the pages only this process maps. For a process's own
  allocations (heap, anonymous memory) it is the steadier measure; for a library it is the part of its pages
  this process alone has touched (relocated data, copy-on-write);
- resident memory (Rss), each page counted whole whoever else maps it: for a library, the pages of it this process
  has touched, which other programs on the machine do not move.
The heap and anonymous memory are also shown summed: the allocator serves the same allocations from either,
depending on which thread asked first, so the two swap places from start to start.
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from process_tree import smaps_mappings  # noqa: E402

# What the engine's helper processes call themselves (/proc/<pid>/comm keeps 15 characters).
ROLES = {"WebKitWebProces": "web process", "WebKitNetworkPr": "network process"}
HEAP_AND_ANONYMOUS = "heap + anonymous"
MEASURES = (0, 1, 2)  # PSS, private, resident
SHOWN_FROM_KIB = 256  # rows whose difference is smaller than this in both measures are summed into "the rest"


def mapping_kind(name):
    """The row a mapping of smaps counts in: the heap, the anonymous memory, the stacks, shared memory (the view's
    drawing buffers), or the file by its name (each library its own row)."""
    if not name or name.startswith("[anon:"):
        return "anonymous"
    if name in ("[heap]", "[stack]"):
        return name
    if name.startswith("/memfd:") or name.startswith("/dev/shm/") or name.startswith("/SYSV"):
        return "shared memory"
    if name.startswith("["):
        return name
    return os.path.basename(name.split(" (deleted)")[0])


def process_mappings(pid):
    """{kind: [PSS KiB, private KiB, resident KiB]} of one process; empty if it has gone."""
    kinds = {}
    for name, sizes in smaps_mappings(pid):
        kind = kinds.setdefault(mapping_kind(name), [0, 0, 0])
        kind[0] += sizes.get("Pss", 0)
        kind[1] += sizes.get("Private_Clean", 0) + sizes.get("Private_Dirty", 0)
        kind[2] += sizes.get("Rss", 0)
    return kinds


def role_of(pid, root):
    if pid == root:
        return "UI process"
    try:
        with open(f"/proc/{pid}/comm") as comm:
            name = comm.read().strip()
    except OSError:
        return None
    return ROLES.get(name, name)


def sample(members, root):
    """{role: {"processes": n, "kinds": {kind: [PSS, private, resident]}}} of a process tree (`members` includes `root`);
    processes of one role are summed."""
    found = {}
    for member in members:
        role = role_of(member, root)
        kinds = process_mappings(member) if role else {}
        if not kinds:
            continue
        entry = found.setdefault(role, {"processes": 0, "kinds": {}})
        entry["processes"] += 1
        for kind, figures in kinds.items():
            total = entry["kinds"].setdefault(kind, [0, 0, 0])
            for i, value in enumerate(figures):
                total[i] += value
    for entry in found.values():
        kinds = entry["kinds"]
        both = [sum(kinds.get(k, [0, 0, 0])[i] for k in ("[heap]", "anonymous")) for i in MEASURES]
        kinds[HEAP_AND_ANONYMOUS] = both
    return found


def _median(samples, role, kind, measure):
    """Median over the starts of one figure; a start without that process or mapping counts as 0."""
    values = []
    for one in samples:
        entry = one.get(role)
        if entry is None:
            values.append(0)
        elif kind is None:
            values.append(sum(v[measure] for k, v in entry["kinds"].items() if k != HEAP_AND_ANONYMOUS))
        else:
            values.append(entry["kinds"].get(kind, [0, 0, 0])[measure])
    return statistics.median(values) if values else 0


def _role_order(role):
    return (["UI process", "web process", "network process"] + [role]).index(role)


def report(what, floor_samples, label, samples):
    """Prints each process's difference from the floor's, by kind of mapping (MiB, medians of the starts)."""
    if not floor_samples or not samples:
        return
    mib = 1024.0
    print(f"{what}, {label} - floor by process and mapping (medians of {len(samples)} and {len(floor_samples)} "
          f"starts; MiB: PSS, private, resident):", flush=True)
    roles = sorted({r for s in samples + floor_samples for r in s}, key=_role_order)
    for role in roles:
        counts = [s[role]["processes"] if role in s else 0 for s in samples]
        floor_counts = [s[role]["processes"] if role in s else 0 for s in floor_samples]
        diff = [_median(samples, role, None, m) - _median(floor_samples, role, None, m) for m in MEASURES]
        floor_total = _median(floor_samples, role, None, 1)
        print(f"  {role} ({statistics.median(counts):.0f} against {statistics.median(floor_counts):.0f} "
              f"of them): PSS {diff[0] / mib:+.1f}, private {diff[1] / mib:+.1f}, resident {diff[2] / mib:+.1f} "
              f"(the floor's private {floor_total / mib:.1f})", flush=True)
        kinds = {k for s in samples + floor_samples if role in s for k in s[role]["kinds"]}
        rows, rest = [], [0.0, 0.0, 0.0]
        for kind in kinds:
            d = [_median(samples, role, kind, m) - _median(floor_samples, role, kind, m) for m in MEASURES]
            if kind == HEAP_AND_ANONYMOUS or max(abs(x) for x in d) >= SHOWN_FROM_KIB:
                rows.append((kind, d))
            else:
                rest = [r + x for r, x in zip(rest, d)]
        rows.sort(key=lambda row: (row[0] != HEAP_AND_ANONYMOUS, -sum(abs(x) for x in row[1])))
        for kind, d in rows + [("the rest (each under 0.25 MiB)", rest)]:
            print(f"    {kind:<34} " + " ".join(f"{x / mib:+6.1f}" for x in d), flush=True)
