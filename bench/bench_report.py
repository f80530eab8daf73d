"""The benchmark's figures: sanity checks, the table of shell against bare window, and the targets.

Times are medians over runs; IPC figures pool every timed call of every run of a program; memory
is the median over runs, and its target is judged on the shell/bare pairs of adjacent runs. Shell
runs of every kernel delay count for IPC, memory and exit, which do not depend on when the kernel
published.
"""
import math
import statistics

from bench_page import REPORT_TIMEOUT, WARMUP_CALLS

MIB = 1024.0

# Targets, as ratios against the bare window measured in the same run.
AFTER_PUBLICATION_MAX = 0.3     # publication -> first page, against bare launch -> first page
LATE_KERNEL_MAX = 1.1           # launch -> first page with the latest kernel, against the larger
                                # of its publication and bare launch -> first page
IPC_MEDIAN_MAX = 1.2
IPC_MEAN_MAX = 1.3
PSS_EXTRA_MAX_MIB = 10.0        # the shell's tree without its kernel, over the bare window's


def percentile(values, fraction):
    """Nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def median_of(runs, key):
    return statistics.median(run[key] for run in runs)


def ipc_summary(runs):
    samples = [s for run in runs for s in run["samples"]]
    return {"median": statistics.median(samples), "p99": percentile(samples, 0.99),
            "mean": sum(run["total"] for run in runs) / len(samples)}


def check(name, runs, expected_answer):
    """Sanity only: a figure that cannot be right stops the report."""
    for run in runs:
        if run["answer"] != expected_answer:
            raise RuntimeError(f"{name}: the call answered {run['answer']!r}, not {expected_answer!r}")
        if not 0 < run["first_ms"] < REPORT_TIMEOUT * 1000:
            raise RuntimeError(f"{name}: time to first page {run['first_ms']:.0f} ms is out of range")
        if run["pss_kib"] <= 0:
            raise RuntimeError(f"{name}: no memory figure")
        if "published_ms" in run and not 0 < run["published_ms"] < run["first_ms"]:
            raise RuntimeError(f"{name}: publication at {run['published_ms']:.0f} ms is not between the launch "
                               f"and the first page at {run['first_ms']:.0f} ms")


def by_delay(shell_runs, delays):
    return {delay: [run for run in shell_runs if run["delay_ms"] == delay] for delay in delays}


def row(label, shell, bare=None, base=None, form="{:.0f}"):
    """One table line: the shell's figure, the bare window's (when it has one) and the ratio of
    the shell's figure to `base` (the bare figure unless given)."""
    base = bare if base is None else base
    ratio = f"{shell / base:.2f}x" if base else ""
    bare_text = form.format(bare) if bare is not None else "-"
    return f"{label:50} {form.format(shell):>10} {bare_text:>10} {ratio:>11}"


def table_lines(shell_runs, bare_runs, delays):
    groups = by_delay(shell_runs, delays)
    bare_first = median_of(bare_runs, "first_ms")
    shell_ipc, bare_ipc = ipc_summary(shell_runs), ipc_summary(bare_runs)
    lines = [f"{'':50} {'shell':>10} {'bare':>10} {'shell/bare':>11}",
             "launch -> first page (ms, median)"]
    lines += [row(f"  {d} ms kernel", median_of(groups[d], "first_ms"), bare_first) for d in delays]
    lines.append("kernel publication (ms from launch, median; ratio to bare first page)")
    lines += [row(f"  {d} ms kernel", median_of(groups[d], "published_ms"), base=bare_first) for d in delays]
    lines.append("publication -> first page (ms, median; ratio to bare first page)")
    lines += [row(f"  {d} ms kernel", median_of(groups[d], "after_publication_ms"), base=bare_first)
              for d in delays]
    lines += [row("IPC round trip median (ms)", shell_ipc["median"], bare_ipc["median"], form="{:.3f}"),
              row("IPC round trip p99 (ms)", shell_ipc["p99"], bare_ipc["p99"], form="{:.3f}"),
              row("IPC back-to-back mean (ms, total/calls)", shell_ipc["mean"], bare_ipc["mean"], form="{:.3f}")]
    for label, key in (("PSS of the tree without the kernel (MiB, median)", "pss_kib"),
                       ("  its anonymous and shared-memory part (MiB, median)", "pss_own_kib"),
                       ("  private (USS) without the kernel (MiB, median)", "uss_kib"),
                       ("  RSS without the kernel (MiB, median)", "rss_kib")):
        lines.append(row(label, median_of(shell_runs, key) / MIB, median_of(bare_runs, key) / MIB, form="{:.1f}"))
    lines.append(row("  the kernel's own PSS (MiB, median)", median_of(shell_runs, "kernel_pss_kib") / MIB,
                     form="{:.1f}"))
    lines.append(row("close of the window -> exit (ms, median)", median_of(shell_runs, "exit_ms"),
                     median_of(bare_runs, "exit_ms")))
    return lines


def verdict(value, limit):
    return "holds" if value <= limit else "MISSED"


def paired_extra_mib(shell_runs, bare_runs, key):
    """Median over adjacent shell/bare pairs of the shell's figure less the bare window's, in MiB."""
    return statistics.median((s[key] - b[key]) / MIB for s, b in zip(shell_runs, bare_runs))


def pss_target_line(shell_runs, bare_runs):
    # Other programs on the machine that map WebKit's libraries lower every PSS figure while they
    # run, by tens of MiB: the difference within adjacent pairs, which share that state, is judged.
    shell_pss, bare_pss = median_of(shell_runs, "pss_kib") / MIB, median_of(bare_runs, "pss_kib") / MIB
    extra = paired_extra_mib(shell_runs, bare_runs, "pss_kib")
    own = paired_extra_mib(shell_runs, bare_runs, "pss_own_kib")
    return (f"  PSS without the kernel: {shell_pss:.1f} MiB against bare {bare_pss:.1f} MiB (medians, "
            f"{shell_pss - bare_pss:+.1f} MiB); within pairs {extra:+.1f} MiB (anonymous and shared-memory "
            f"part {own:+.1f} MiB); target <= +{PSS_EXTRA_MAX_MIB:.0f} MiB within pairs: "
            f"{verdict(extra, PSS_EXTRA_MAX_MIB)}")


def target_lines(shell_runs, bare_runs, delays):
    groups = by_delay(shell_runs, delays)
    bare_first = median_of(bare_runs, "first_ms")
    lines = ["targets (against the bare window in this run):"]
    for delay in delays:
        after = median_of(groups[delay], "after_publication_ms")
        ratio = after / bare_first
        lines.append(f"  publication -> first page, {delay} ms kernel: {after:.0f} ms = {ratio:.2f}x bare launch -> "
                     f"first page ({bare_first:.0f} ms); target <= {AFTER_PUBLICATION_MAX}x: "
                     f"{verdict(ratio, AFTER_PUBLICATION_MAX)}")
    late = max(delays)
    first, published = median_of(groups[late], "first_ms"), median_of(groups[late], "published_ms")
    floor = max(published, bare_first)
    ratio = first / floor
    lines.append(f"  launch -> first page, {late} ms kernel: {first:.0f} ms = {ratio:.2f}x max(publication "
                 f"{published:.0f} ms, bare launch -> first page {bare_first:.0f} ms); target <= {LATE_KERNEL_MAX}x: "
                 f"{verdict(ratio, LATE_KERNEL_MAX)}")
    shell_ipc, bare_ipc = ipc_summary(shell_runs), ipc_summary(bare_runs)
    for label, key, limit in (("IPC round trip median", "median", IPC_MEDIAN_MAX),
                              ("IPC back-to-back mean", "mean", IPC_MEAN_MAX)):
        ratio = shell_ipc[key] / bare_ipc[key]
        lines.append(f"  {label}: {shell_ipc[key]:.3f} ms = {ratio:.2f}x bare reply handler "
                     f"({bare_ipc[key]:.3f} ms); target <= {limit}x: {verdict(ratio, limit)}")
    lines.append(pss_target_line(shell_runs, bare_runs))
    lines.append(f"  close of the last window -> exit, shell: {median_of(shell_runs, 'exit_ms'):.0f} ms "
                 f"(bare {median_of(bare_runs, 'exit_ms'):.0f} ms); reported, no target")
    return lines


def per_run_lines(shell_runs, bare_runs, delays):
    def listing(runs, key, scale=1.0, form="{:.0f}"):
        return ", ".join(form.format(run[key] / scale) for run in runs)

    groups = by_delay(shell_runs, delays)
    lines = [f"runs: {len(groups[delays[0]])} rounds, {len(shell_runs)} shell and {len(bare_runs)} bare runs; "
             f"IPC: {len(shell_runs[0]['samples'])} timed calls per run after {WARMUP_CALLS} untimed; "
             f"performance.now() resolution: shell {shell_runs[0]['resolution']:.4f} ms, "
             f"bare {bare_runs[0]['resolution']:.4f} ms"]
    for delay in delays:
        runs = groups[delay]
        lines += [f"{delay} ms kernel, per run (ms): launch -> first page {listing(runs, 'first_ms')}",
                  f"  kernel started {listing(runs, 'kernel_started_ms')}; published {listing(runs, 'published_ms')}; "
                  f"publication -> first page {listing(runs, 'after_publication_ms')}"]
    lines.append(f"bare, per run (ms): launch -> first page {listing(bare_runs, 'first_ms')}")
    lines.append(f"close -> exit per run (ms): shell {listing(shell_runs, 'exit_ms')}; "
                 f"bare {listing(bare_runs, 'exit_ms')}")
    lines.append("spins per tick before/after the timed calls (calibration drift): " + "; ".join(
        f"{name} " + ", ".join(f"{r['spins'][0]}/{r['spins'][1]}" for r in runs)
        for name, runs in (("shell", shell_runs), ("bare", bare_runs))))
    medians = {name: ", ".join(f"{statistics.median(r['samples']):.3f}" for r in runs)
               for name, runs in (("shell", shell_runs), ("bare", bare_runs))}
    lines.append(f"IPC median per run (ms): shell {medians['shell']}; bare {medians['bare']}")
    # Shell and bare runs come in adjacent pairs, so a ratio within a pair shares the machine's
    # state: PSS above all moves with whatever else maps the same libraries at the time.
    for label, key in (("PSS", "pss_kib"), ("USS", "uss_kib"), ("PSS anonymous and shared-memory", "pss_own_kib")):
        paired = [s[key] / b[key] for s, b in zip(shell_runs, bare_runs)]
        lines.append(f"{label} shell (without kernel)/bare within each pair: " + ", ".join(f"{r:.2f}" for r in paired)
                     + f" (median {statistics.median(paired):.2f}x)")
    for name, runs in (("shell", shell_runs), ("bare", bare_runs)):
        lines.append(f"PSS per run (MiB), {name}: {listing(runs, 'pss_kib', MIB, '{:.1f}')}")
        last = runs[-1]["by_name"]
        lines.append("  by process (last run, MiB): " + ", ".join(
            f"{n} {k / MIB:.1f}" for n, k in sorted(last.items(), key=lambda item: -item[1])))
    return lines


def print_table(shell_runs, bare_runs, delays):
    sections = (table_lines(shell_runs, bare_runs, delays), target_lines(shell_runs, bare_runs, delays),
                per_run_lines(shell_runs, bare_runs, delays))
    print("\n\n".join("\n".join(lines) for lines in sections))
