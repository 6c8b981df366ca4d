#!/usr/bin/env python3
"""Small files: one file per process, many files per process, and signer
handles in process. Prints a Markdown report.

    bench/small_files.py [--build build] [--files 1000] [--runs 30] [--no-callgrind]

Needs a build with -DOVLIX_BENCH=ON (ovlix, make_input, ovlix_inprocess),
mutool, pdfsig and openssl; valgrind for the instruction counts. Measures:

- one small file, whole process: `ovlix sign` against `mutool sign` (the
  same document with an empty field, since mutool signs existing fields)
  and the `openssl cms -sign` floor, each run RUNS times, interleaved so
  that the load of other processes falls on all of them alike: median wall
  time and mean CPU time (user + system);
- start-up alone: `ovlix version` against `mutool -v`;
- instructions (callgrind, independent of the machine's load) of the same
  runs, with the share spent before main and in the PKCS#12 reading;
- FILES small PDFs: one `ovlix sign-batch --jobs 2` against FILES `mutool
  sign` runs one after the other and two at a time (xargs -P 2);
- in process: ovlix_inprocess's signer-handle benchmarks (one and two
  threads sharing one handle).

Every output is checked with `pdfsig -nocert` (all of them for the single
runs, every 50th of the batches).
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_timed(command):
    """Wall seconds and CPU seconds (user + system) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def interleaved(commands, runs):
    """{name: (median wall, mean cpu)} over `runs` rounds after one warm-up."""
    for command in commands.values():
        run_timed(command)
    samples = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            samples[name].append(run_timed(command))
    return {name: (statistics.median(w for w, _ in s), statistics.mean(c for _, c in s))
            for name, s in samples.items()}


def valid(path):
    out = subprocess.run(["pdfsig", "-nocert", path], capture_output=True, text=True).stdout
    return "Signature is Valid." in out


def instructions(command, workdir):
    """Total instructions, and those under the named functions (inclusive)."""
    out_file = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file] + command,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out_file],
                          capture_output=True, text=True).stdout
    counts = {}
    for line in text.splitlines():
        parts = line.split(None, 2)
        if len(parts) < 3 or not parts[0][0].isdigit():
            continue
        value = int(parts[0].replace(",", ""))
        name = parts[2]
        for key in ("PROGRAM TOTALS", "(below main)", "load_credentials", "_dl_relocate_object",
                    "_dl_init"):
            if key in name and key not in counts:
                counts[key] = value
    os.unlink(out_file)
    return counts


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--no-callgrind", action="store_true")
    args = parser.parse_args()
    ovlix = os.path.join(args.build, "ovlix")
    make_input = os.path.join(args.build, "bench", "make_input")
    inprocess = os.path.join(args.build, "bench", "ovlix_inprocess")
    for tool in (ovlix, make_input, inprocess):
        if not os.path.exists(tool):
            sys.exit(f"missing {tool}: build with -DOVLIX_BENCH=ON")

    work = tempfile.mkdtemp(prefix="ovlix-small-")
    try:
        report = run(args, work, ovlix, make_input, inprocess)
    finally:
        shutil.rmtree(work)
    print(report)


def run(args, work, ovlix, make_input, inprocess):
    say = lambda text: print("[small_files] " + text, file=sys.stderr, flush=True)
    pki = os.path.join(work, "pki")
    subprocess.run(["bash", os.path.join(ROOT, "tests/pki/make_test_pki.sh"), pki], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pfx = os.path.join(pki, "leaf-modern.p12")
    key = os.path.join(pki, "leaf.key")
    cert = os.path.join(pki, "leaf.pem")
    small = os.path.join(work, "small.pdf")
    small_field = os.path.join(work, "small-field.pdf")
    subprocess.run([make_input, small], check=True)
    subprocess.run([make_input, small_field, "--field", "invisible"], check=True)
    options = '{"password":"test-pass","placements":[]}'
    out = lambda name: os.path.join(work, name)

    commands = {
        "ovlix sign": [ovlix, "sign", small, pfx, options, "-o", out("ovlix.pdf")],
        "mutool sign": ["mutool", "sign", "-s", pfx, "-P", "test-pass", "-o", out("mutool.pdf"), small_field],
        "openssl cms -sign": ["openssl", "cms", "-sign", "-binary", "-in", small, "-signer", cert, "-inkey", key,
                              "-outform", "DER", "-out", out("floor.der")],
        "ovlix version": [ovlix, "version"],
        "mutool -v": ["mutool", "-v"],
    }
    say(f"single runs, {args.runs} rounds")
    single = interleaved(commands, args.runs)
    checks = {"ovlix sign": valid(out("ovlix.pdf")), "mutool sign": valid(out("mutool.pdf"))}

    counts = {}
    if not args.no_callgrind and shutil.which("valgrind"):
        say("instruction counts")
        for name in ("ovlix sign", "mutool sign", "ovlix version", "mutool -v"):
            counts[name] = instructions(commands[name], work)

    say(f"{args.files} files")
    inputs = os.path.join(work, "in")
    inputs_field = os.path.join(work, "in-field")
    os.makedirs(inputs)
    os.makedirs(inputs_field)
    names = [f"doc{i:05}.pdf" for i in range(args.files)]
    for name in names:
        shutil.copyfile(small, os.path.join(inputs, name))
        shutil.copyfile(small_field, os.path.join(inputs_field, name))
    batch_out = os.path.join(work, "batch-out")
    mutool_out = os.path.join(work, "mutool-out")
    os.makedirs(mutool_out)
    mutool_one = "mutool sign -s {} -P test-pass -o {}/$(basename \"$0\") \"$0\"".format(pfx, mutool_out)
    batch = {
        "ovlix sign-batch --jobs 2": [ovlix, "sign-batch", pfx, options, "-O", batch_out, "--jobs", "2"]
        + [os.path.join(inputs, n) for n in names],
        "ovlix sign-batch --jobs 1": [ovlix, "sign-batch", pfx, options, "-O", batch_out, "--jobs", "1"]
        + [os.path.join(inputs, n) for n in names],
        f"{args.files} mutool runs, one at a time": [
            "sh", "-c", f"for f in {inputs_field}/*.pdf; do sh -c '{mutool_one}' \"$f\" || exit 1; done"],
        f"{args.files} mutool runs, two at a time": [
            "sh", "-c", f"ls {inputs_field}/*.pdf | xargs -P 2 -n 1 sh -c '{mutool_one}'"],
    }
    batch_times = {name: run_timed(command) for name, command in batch.items()}
    batch_checks = {
        "ovlix": all(valid(os.path.join(batch_out, n)) for n in names[::50]) and len(os.listdir(batch_out)) == len(names),
        "mutool": all(valid(os.path.join(mutool_out, n)) for n in names[::50]) and len(os.listdir(mutool_out)) == len(names),
    }

    say("in process")
    bench_json = os.path.join(work, "inprocess.json")
    subprocess.run([inprocess, "--benchmark_filter=Signer|^SignInvisible$", "--benchmark_min_time=2",
                    "--benchmark_format=json", "--benchmark_out=" + bench_json, "--benchmark_out_format=json",
                    pki, small], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    benchmarks = json.load(open(bench_json))["benchmarks"]

    lines = ["## Small files, batches and signer handles", ""]
    lines.append(f"Load average at the end: {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors.")
    lines += ["", "### One small file, whole process", "",
              f"Median wall time and mean CPU time of {args.runs} interleaved runs.", "",
              "| command | median wall | mean CPU | vs mutool (wall) | vs mutool (CPU) | check |",
              "|---|---|---|---|---|---|"]
    reference = {"ovlix sign": "mutool sign", "openssl cms -sign": "mutool sign", "mutool sign": "mutool sign",
                 "ovlix version": "mutool -v", "mutool -v": "mutool -v"}
    for name, (wall, cpu) in single.items():
        ref_wall, ref_cpu = single[reference[name]]
        check = {True: "valid", False: "INVALID"}.get(checks.get(name), "-")
        lines.append(f"| `{name}` | {ms(wall)} | {ms(cpu)} | {wall / ref_wall:.2f}x | {cpu / ref_cpu:.2f}x | {check} |")
    if counts:
        lines += ["", "### Instructions (callgrind)", "",
                  "| command | total | before main | relocation | initialisers | credential loading |",
                  "|---|---|---|---|---|---|"]
        fmt = lambda v: f"{v / 1e6:.1f} M" if v else "-"
        for name, c in counts.items():
            total = c.get("PROGRAM TOTALS", 0)
            before_main = total - c.get("(below main)", total)
            lines.append(f"| `{name}` | {fmt(total)} | {fmt(before_main)} | {fmt(c.get('_dl_relocate_object'))} | "
                         f"{fmt(c.get('_dl_init'))} | {fmt(c.get('load_credentials'))} |")
        ratio = counts["ovlix sign"]["PROGRAM TOTALS"] / counts["mutool sign"]["PROGRAM TOTALS"]
        lines.append("")
        lines.append(f"ovlix sign / mutool sign, instructions: {ratio:.2f}x")
    lines += ["", f"### {args.files} small files", "",
              "| command | wall | CPU | files/s (wall) |", "|---|---|---|---|"]
    for name, (wall, cpu) in batch_times.items():
        lines.append(f"| {name} | {wall:.2f} s | {cpu:.2f} s | {args.files / wall:.0f} |")
    lines.append("")
    lines.append(f"Outputs checked with pdfsig (every 50th): ovlix {'valid' if batch_checks['ovlix'] else 'INVALID'}, "
                 f"mutool {'valid' if batch_checks['mutool'] else 'INVALID'}.")
    batch_two = batch_times["ovlix sign-batch --jobs 2"][0]
    for name in (f"{args.files} mutool runs, one at a time", f"{args.files} mutool runs, two at a time"):
        lines.append(f"- sign-batch --jobs 2 against {name}: {batch_times[name][0] / batch_two:.1f}x faster")
    lines += ["", "### In process (C interface, not pinned)", "",
              "| benchmark | wall per call | CPU per call (one thread) | signatures/s |", "|---|---|---|---|"]
    for b in benchmarks:
        if b.get("run_type") == "aggregate":
            continue
        rate = b.get("signatures/s")
        lines.append(f"| {b['name']} | {b['real_time']:.3f} ms | {b['cpu_time']:.3f} ms | "
                     f"{f'{rate:.0f}' if rate else '-'} |")
    return "\n".join(lines)


if __name__ == "__main__":
    main()
