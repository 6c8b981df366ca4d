#!/usr/bin/env python3
"""Turns the measurements of bench/run.sh into one Markdown report.

Arguments: RESULTS.tsv INPROCESS.json RSA_SIGN_SECONDS SHA256_BYTES_PER_SECOND
MEMCOPY_GB_PER_SECOND MACHINE VERSION PEERS.

RESULTS.tsv rows: size, job, mode, median seconds, peak RSS in kB, status,
output bytes ("input" rows carry the input's size). INPROCESS.json is Google
Benchmark's JSON output, or empty.
"""
import datetime
import json
import sys

SIZES = ["small", "1mb", "100mb", "1gb"]
PEERS = ["mutool", "podofosign", "pdfsig"]


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def ms(seconds):
    if seconds is None:
        return "-"
    value = seconds * 1000
    if value < 10:
        return f"{value:.2f} ms"
    if value < 10000:
        return f"{value:.0f} ms"
    return f"{seconds:.1f} s"


def mb(count):
    if count is None:
        return "-"
    if count < 1e5:
        return f"{count / 1e3:.1f} kB"
    return f"{count / 1e6:.1f} MB"


def ratio(a, b):
    return "-" if a is None or not b else f"{a / b:.2f}x"


def load_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            size, job, mode, seconds, rss, status, size_bytes, cpu = line.rstrip("\n").split("\t")
            rows.append({
                "size": size, "job": job, "mode": mode, "seconds": number(seconds), "cpu": number(cpu),
                "rss": None if number(rss) is None else number(rss) * 1024, "status": status,
                "bytes": int(size_bytes),
            })
    return rows


def load_inprocess(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        return json.loads(text)["benchmarks"] if text.strip() else []
    except (OSError, ValueError, KeyError):
        return []


def main():
    results, inprocess_path, rsa, sha, memcopy, machine, version, peers = sys.argv[1:9]
    rows = load_rows(results)
    bench = load_inprocess(inprocess_path)
    rsa, sha, memcopy = number(rsa), number(sha), number(memcopy)
    out = []
    w = out.append

    w(f"# Ovlix benchmark, {datetime.date.today().isoformat()}")
    w("")
    w(f"Machine: {machine}. ovlix {version}; peers: {peers}.")
    w("Whole-process wall time, median of repeated runs after a warm-up run; peak RSS from")
    w("`/usr/bin/time -v`; every output checked with `pdfsig -nocert` (the CMS floor with")
    w("`openssl cms -verify`).")
    w("")
    w("## Floors")
    w("")
    w("| floor | value |")
    w("|---|---|")
    w(f"| one RSA-2048 signature (`openssl speed rsa2048`) | {ms(rsa)} |")
    w(f"| SHA-256 (`openssl speed -evp sha256`, 1 MiB blocks) | "
      f"{'-' if sha is None else f'{sha / 1e9:.2f} GB/s'} |")
    w(f"| memory copy (`bench/memcopy`, 256 MiB) | "
      f"{'-' if memcopy is None else f'{memcopy:.1f} GB/s'} |")
    w("")

    w("## Whole process")
    w("")
    w("| input | signer | mode | median wall | CPU | peak RSS | vs fastest peer | vs mutool | vs `openssl cms` | check |")
    w("|---|---|---|---|---|---|---|---|---|---|")
    goals = {}
    for size in SIZES:
        here = [r for r in rows if r["size"] == size]
        if not here:
            continue
        skipped = [r for r in here if r["job"] == "all"]
        if skipped:
            w(f"| {size} | all | - | - | - | - | - | - | - | {skipped[0]['status']} |")
            continue
        input_row = next((r for r in here if r["job"] == "input"), None)
        input_bytes = input_row["bytes"] if input_row else 0
        label = f"{size} ({mb(input_bytes)})"
        cms = next((r for r in here if r["job"] == "openssl cms"), None)
        cms_seconds = cms["seconds"] if cms else None

        def peer_best(mode):
            times = [r["seconds"] for r in here
                     if r["job"] in PEERS and r["mode"] == mode and r["seconds"] is not None]
            return min(times) if times else None

        def mutool(mode):
            return next((r["seconds"] for r in here if r["job"] == "mutool" and r["mode"] == mode), None)

        for r in here:
            if r["job"] == "input":
                continue
            mode = r["mode"]
            best = peer_best(mode) if mode in ("invisible", "visible") else None
            mt = mutool(mode) if mode in ("invisible", "visible") else None
            vs_cms = ratio(r["seconds"], cms_seconds) if r["job"] != "openssl cms" else "1.00x"
            if r["job"] in PEERS and r["mode"] == "all":
                w(f"| {label} | {r['job']} | - | - | - | - | - | - | - | {r['status']} |")
                continue
            w(f"| {label} | {r['job']} | {mode} | {ms(r['seconds'])} | {ms(r['cpu'])} | {mb(r['rss'])} | "
              f"{ratio(r['seconds'], best)} | {ratio(r['seconds'], mt)} | {vs_cms} | {r['status']} |")
            if r["job"] == "ovlix":
                goals[(size, mode)] = {
                    "seconds": r["seconds"], "mutool": mt, "cms": cms_seconds, "rss": r["rss"],
                    "input": input_bytes, "output": r["bytes"], "best": best,
                }
        if input_bytes and sha and memcopy:
            w(f"| {label} | SHA-256 of the file | floor | {ms(input_bytes / sha)} | - | - | - | - | - | computed |")
            w(f"| {label} | one copy of the file | floor | {ms(input_bytes / (memcopy * 1e9))} | - | - | - | - | - | computed |")
    w("")

    if bench:
        w("## In-process (C interface, one thread, pinned to one core)")
        w("")
        w("| benchmark | CPU time per call | wall time per call | calls per second (CPU) |")
        w("|---|---|---|---|")
        for b in bench:
            if b.get("run_type") == "aggregate":
                continue
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
            cpu = b["cpu_time"] * scale
            real = b["real_time"] * scale
            if "error_occurred" in b and b["error_occurred"]:
                w(f"| {b['name']} | failed: {b.get('error_message', '')} | - | - |")
                continue
            w(f"| {b['name']} | {ms(cpu)} | {ms(real)} | {1 / cpu:.0f} |")
        w("")

    w("## Goals")
    w("")

    def verdict(ok):
        return "met" if ok else "NOT met"

    for mode in ("invisible", "visible"):
        g = goals.get(("small", mode))
        if g and g["seconds"] and g["mutool"]:
            x = g["seconds"] / g["mutool"]
            w(f"- small, {mode}: {x:.2f}x mutool (goal at most 0.6x): {verdict(x <= 0.6)}")
    for size in ("100mb", "1gb"):
        for mode in ("invisible", "visible"):
            g = goals.get((size, mode))
            if not g or not g["seconds"]:
                continue
            if g["mutool"]:
                x = g["seconds"] / g["mutool"]
                w(f"- {size}, {mode}: {x:.2f}x mutool (goal at most 0.5x): {verdict(x <= 0.5)}")
            if g["cms"]:
                x = g["seconds"] / g["cms"]
                w(f"- {size}, {mode}: {x:.2f}x `openssl cms -sign` (goal at most 1.5x): {verdict(x <= 1.5)}")
    for size in ("1gb", "100mb"):
        g = goals.get((size, "invisible"))
        if g and g["rss"]:
            budget = g["input"] + g["output"] + 64e6
            over = g["rss"] - g["input"] - g["output"]
            w(f"- {size}, peak RSS {mb(g['rss'])} = input + output + {over / 1e6:.0f} MB "
              f"(goal at most + 64 MB): {verdict(g['rss'] <= budget)}")
            break

    def cpu_of(name):
        for b in bench:
            if b["name"] == name and not b.get("error_occurred"):
                scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
                return b["cpu_time"] * scale
        return None

    invisible = cpu_of("SignInvisible")
    visible = cpu_of("SignVisibleLogo")
    if invisible:
        w(f"- in-process invisible: {1 / invisible:.0f} signatures/s (goal at least 300): "
          f"{verdict(1 / invisible >= 300)}")
    if invisible and visible:
        x = visible / invisible
        w(f"- in-process visible with the logo: {x:.2f}x invisible (goal at most 1.2x): {verdict(x <= 1.2)}")
    p1000 = cpu_of("SignInvisible/pages-1000")
    p10000 = cpu_of("SignInvisible/pages-10000")
    if invisible and p1000 and p10000:
        per_page_1000 = (p1000 - invisible) / 999
        per_page_10000 = (p10000 - invisible) / 9999
        w(f"- pages: {ms(invisible)} at 1 page, {ms(p1000)} at 1000, {ms(p10000)} at 10000; "
          f"{per_page_1000 * 1e6:.1f} us/page up to 1000, {per_page_10000 * 1e6:.1f} us/page up to 10000 "
          f"(linear when the two agree)")
    sized = [(s, goals.get((s, "invisible"))) for s in ("1mb", "100mb", "1gb")]
    sized = [(s, g) for s, g in sized if g and g["seconds"] and g["input"]]
    if len(sized) >= 2:
        parts = [f"{s}: {g['seconds'] / (g['input'] / 1e6) * 1000:.2f} ms/MB" for s, g in sized]
        w(f"- file size, invisible: {', '.join(parts)} (linear when these agree at the large sizes)")
    print("\n".join(out))


if __name__ == "__main__":
    main()
