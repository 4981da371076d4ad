#!/usr/bin/env python3
"""Reads the outputs of one scripts/bench run and prints one Markdown table:
each figure, the limit it is measured against, and their ratio (below 1 is
within the limit). Limits: a memcpy of the same bytes (same program, same run),
a bare event wake-up (same run), the 60 Hz frame period, and for the sample
copy also the faster of libyuv and FFmpeg doing the same copy; allocation
counts stand against zero.
  bench_table.py RESULTS_FOLDER"""

import json
import pathlib
import re
import sys

FRAME_PERIOD_NS = 1e9 / 60.0
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(folder, program):
    path = folder / f"{program}.json"
    if not path.exists():
        return {}
    runs = {}
    for b in json.loads(path.read_text())["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration" or b.get("aggregate_name") == "median":
            runs[b["name"]] = b
    return runs


def find(runs, prefix):
    """The run registered as prefix (names may carry "/iterations:1")."""
    for name, run in runs.items():
        if name == prefix or name.startswith(prefix + "/iterations"):
            return run
    return None


def ns(run):
    return run["real_time"] * UNIT_NS[run["time_unit"]]


def fmt_time(value_ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if value_ns >= scale:
            return f"{value_ns / scale:.3g} {unit}"
    return f"{value_ns:.3g} ns"


def main():
    folder = pathlib.Path(sys.argv[1])
    capture = load(folder, "capture_bench")
    copy = load(folder, "sample_copy_bench")
    audio = load(folder, "audio_bench")
    render = load(folder, "render_bench")
    plan = load(folder, "render_plan_bench")
    diag = load(folder, "diag_bench")
    rows = []  # (group, figure, measured, limit, ratio)

    def timed(group, figure, run, limit_run, limit_text):
        if run and limit_run:
            rows.append((group, figure, fmt_time(ns(run)), f"{limit_text} {fmt_time(ns(limit_run))}",
                         ns(run) / ns(limit_run)))

    # The sample copy: medians of its repetitions, against memcpy and against
    # the faster of libyuv and FFmpeg, on cold and on warm frames.
    for cache in ("cold", "warm"):
        for name in sorted(n for n in copy if n.startswith(f"{cache}/ours/") and n.endswith("_median")):
            source = name[len(f"{cache}/ours/"):-len("_median")]
            ours = copy[name]
            timed("memcpy", f"sample copy {source}, {cache}", ours, copy.get(f"{cache}/memcpy/{source}_median"),
                  "memcpy")
            peers = [(peer, copy[f"{cache}/{peer}/{source}_median"]) for peer in ("libyuv", "ffmpeg")
                     if f"{cache}/{peer}/{source}_median" in copy]
            if peers:
                peer, best = min(peers, key=lambda p: ns(p[1]))
                timed("peer", f"sample copy {source}, {cache}", ours, best, peer)
    for is_float in (1, 0):
        for volume in (100, 50):
            timed("memcpy", f"sound pump packet, {'float' if is_float else '16-bit'}, volume {volume} %",
                  audio.get(f"BM_PumpPacket/float:{is_float}/volume%:{volume}"),
                  audio.get(f"BM_PlainCopy/float:{is_float}"), "copy")
    # The comparison mode's fingerprint reads a few thousand bytes of a frame:
    # far below reading the whole frame once.
    for source in ("nv12_1080p", "p010_2160p"):
        timed("memcpy", f"comparison fingerprint {source}", diag.get(f"BM_Fingerprint/{source}"),
              diag.get(f"BM_ReadOnce/{source}"), "reading the frame once")
    upload = folder / "upload_bench.txt"
    if upload.exists():
        line = re.compile(r"^(\S+ \S+)\s+(\d+) bytes\s+upload\s+([\d.]+) ms\s+memcpy\s+([\d.]+) ms\s+ratio ([\d.]+)")
        for text in upload.read_text().splitlines():
            m = line.match(text)
            if m:
                rows.append(("memcpy", f"frame upload {m.group(1)} (Wine 10, wined3d)", f"{m.group(3)} ms",
                             f"memcpy {m.group(4)} ms", float(m.group(5))))

    wake, ping = find(capture, "wake/publish_to_take"), find(capture, "wake/event_ping")
    if wake and ping:
        for key in ("median_us", "p99_us"):
            rows.append(("wake-up", f"publish to take, {key[:-3]}", f"{wake[key]:.3g} us",
                         f"bare event {ping[key]:.3g} us", wake[key] / ping[key]))
    present = find(render, "BM_PublishToPresentVsBareWake")
    if present:
        for key in ("median", "p99"):
            rows.append(("wake-up", f"publish to present, {key}", f"{present[f'loop_{key}_us']:.3g} us",
                         f"bare event {present[f'bare_{key}_us']:.3g} us", present[f"{key}_ratio"]))

    period = f"60 Hz frame {fmt_time(FRAME_PERIOD_NS)}"
    loop = find(render, "BM_LoopCpuPerPresentedFrame")
    if loop:
        for key in ("median", "p99"):
            rows.append(("frame period", f"render loop CPU per presented frame, {key}", f"{loop[f'{key}_us']:.3g} us",
                         period, loop[f"{key}_of_60Hz_period"]))
    for figure, run in (("overlay build per present", find(render, "BM_OverlayPerPresent")),
                        ("frame plan per frame", find(plan, "BM_FramePlan")),
                        ("comparison: pairing 600 with 600 frames (once, after 10 s)", find(diag, "BM_Match600x600")),
                        ("sample copy P010_2160p, cold", copy.get("cold/ours/P010_2160p_median")),
                        ("sample copy NV12_1080p, cold", copy.get("cold/ours/NV12_1080p_median"))):
        if run:
            rows.append(("frame period", figure, fmt_time(ns(run)), period, ns(run) / FRAME_PERIOD_NS))

    for wakes in (0, 20):
        idle = find(render, f"BM_IdlePassesPerSecond/{wakes}")
        if idle:
            rows.append(("other", f"idle render passes per second, {wakes} wakes/s", f"{idle['passes_per_second']:.3g}",
                         f"{idle['limit']:.3g}", idle["passes_per_second"] / idle["limit"]))
    for ppm in (-5000, 0, 5000):
        drift = find(audio, f"BM_DriftTenMinutes/output_ppm:{ppm}")
        if drift:
            rows.append(("other", f"sound buffered at most, output {ppm:+d} ppm, 10 min",
                         f"{drift['max_buffer_ms']:.3g} ms", "output buffer 40 ms", drift["max_buffer_ms"] / 40.0))
    for program, runs, name, key in (("capture", capture, "steady_state/NV12_1080p", "allocs_per_frame"),
                                     ("sound pump", audio, "BM_PumpAllocations", "allocs_per_packet"),
                                     ("render loop", render, "BM_LoopCpuPerPresentedFrame", "allocations_per_pass"),
                                     ("overlay", render, "BM_OverlayPerPresent", "allocations_per_present"),
                                     ("frame plan", plan, "BM_FramePlan", "allocs_per_frame")):
        run = find(runs, name)
        if run:
            rows.append(("allocations", f"{program}: {key.replace('_', ' ')}", f"{run[key]:.3g}", "0", None))

    print("| against | figure | measured | limit | ratio |")
    print("|---|---|---|---|---|")
    for group, figure, measured, limit, ratio in rows:
        print(f"| {group} | {figure} | {measured} | {limit} | {'—' if ratio is None else f'{ratio:.3g}'} |")


if __name__ == "__main__":
    main()
