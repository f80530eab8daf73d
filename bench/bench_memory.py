"""Memory of a program's process tree, read from /proc."""
from pathlib import Path


def process_table():
    """pid -> (ppid, name) of every process visible now."""
    table = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces; the fields after it are plain.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        table[int(entry.name)] = (ppid, name)
    return table


def process_tree(root, without=None):
    """The root and all its descendants, as (pid, name); the process `without` and its own
    descendants are left out."""
    table = process_table()
    if root not in table:
        return []
    tree, frontier = [(root, table[root][1])], [root]
    while frontier:
        parent = frontier.pop()
        for pid, (ppid, name) in table.items():
            if ppid == parent and pid != without:
                tree.append((pid, name))
                frontier.append(pid)
    return tree


# Pss_Anon and Pss_Shmem are the part of PSS that other programs on the machine cannot move: the
# file-backed rest shrinks whenever another WebKit program maps the same libraries.
MEMORY_FIELDS = ("Pss", "Pss_Anon", "Pss_Shmem", "Private", "Rss")


def memory_kib(pid):
    """PSS (and its anonymous and shared-memory parts), private (USS) and RSS of one process in
    KiB; zeros for a process that is gone."""
    figures = dict.fromkeys(MEMORY_FIELDS, 0)
    try:
        lines = Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()
    except OSError:
        return figures
    for line in lines:
        name, _, rest = line.partition(":")
        field = "Private" if name.startswith("Private_") else name
        if field in figures:
            figures[field] += int(rest.split()[0])
    return figures


def tree_memory(root, without=None):
    """Totals over the process tree (less the subtree of `without`) in KiB, and the PSS of each
    process name."""
    totals, by_name = dict.fromkeys(MEMORY_FIELDS, 0), {}
    for pid, name in process_tree(root, without):
        figures = memory_kib(pid)
        for field in MEMORY_FIELDS:
            totals[field] += figures[field]
        by_name[name] = by_name.get(name, 0) + figures["Pss"]
    return totals, by_name
