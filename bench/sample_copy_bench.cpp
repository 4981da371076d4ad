// The one sample copy of the Windows route against what other tools use for the
// same job: memcpy of the same bytes (as glibc ships it, and allowed to stream
// from 1 MiB on, where the sample copy streams), libyuv's plane copy and U/V
// merge, and FFmpeg's
// av_image_copy_plane. Each runs on warm frames (one source, one destination,
// both cached after the first pass) and on cold ones (a rotation of 12 sources
// and 3 destinations, more than the last-level cache holds, as frames arrive
// from a device into a pool of three buffers).
//
// glibc reads GLIBC_TUNABLES once at process start, so the streaming memcpy
// runs in a second process: the program re-executes itself with
// glibc.cpu.x86_non_temporal_threshold set, runs every benchmark there too,
// and reads the medians back from a file. Only memcpy changes with the
// tunable (the sample copy and the peers never pass it that many bytes in one
// call), so the other routines tie the two runs together: the streaming memcpy
// is scaled by how much slower or faster those ran in the second process
// (geometric mean per cache state). That keeps the drift between two processes
// on a shared machine out of its ratio. --no_streaming_memcpy skips the second
// run. Without other benchmark flags each benchmark runs seven times in random
// order and the median counts; the table of ratios at the end is printed from
// the same run.

#include "capture/sample_copy.h"

#include "driver_frames.h"
#include "median_reporter.h"

#include <benchmark/benchmark.h>
#include <libyuv/planar_functions.h>
extern "C" {
#include <libavutil/imgutils.h>
}

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace ls {
namespace {

using bench::Source;
using bench::memory_size;
using bench::planar;
using bench::semi_planar;
const auto& sources = bench::driver_sources;

enum class Routine { Ours, Memcpy, Libyuv, Ffmpeg };
enum class Cache { Warm, Cold };

const char* routine_name(Routine r) {
    switch (r) {
    case Routine::Ours: return "ours";
    case Routine::Memcpy: return "memcpy";
    case Routine::Libyuv: return "libyuv";
    case Routine::Ffmpeg: return "ffmpeg";
    }
    return "";
}

const char* cache_name(Cache c) { return c == Cache::Warm ? "warm" : "cold"; }

constexpr std::size_t cold_sources = 12;
constexpr std::size_t cold_destinations = 3;

// The streaming threshold the memcpy of the second process gets: the frame size
// from which the sample copy streams (1 MiB).
constexpr const char* streaming_tunable = "glibc.cpu.x86_non_temporal_threshold=0x100000";

std::size_t set_bytes(const Source& s, Cache cache) {
    const std::size_t expected = sample_layout(s.subtype, s.width, s.height)->expected;
    return cache == Cache::Warm ? memory_size(s) + expected
                                : cold_sources * memory_size(s) + cold_destinations * expected;
}

// The frames one benchmark rotates over; built once per source and cache state
// and shared by every routine, so that all of them read the same memory.
struct Frames {
    std::vector<std::vector<std::uint8_t>> sources;
    std::vector<LockedView> views;
    std::vector<std::vector<std::uint8_t>> destinations;
};

Frames& frames(const Source& s, Cache cache) {
    static std::map<std::pair<const Source*, Cache>, std::unique_ptr<Frames>> all;
    std::unique_ptr<Frames>& slot = all[{&s, cache}];
    if (slot) return *slot;
    slot = std::make_unique<Frames>();
    const std::size_t n_sources = cache == Cache::Warm ? 1 : cold_sources;
    const std::size_t n_destinations = cache == Cache::Warm ? 1 : cold_destinations;
    const std::size_t expected = sample_layout(s.subtype, s.width, s.height)->expected;
    for (std::size_t k = 0; k < n_sources; ++k) {
        std::vector<std::uint8_t>& memory = slot->sources.emplace_back(memory_size(s));
        for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7 + 3 + k);
        slot->views.push_back(locked_view(Locked2D{memory.data(), s.pitch, memory.data(), memory.size()}));
    }
    for (std::size_t k = 0; k < n_destinations; ++k) slot->destinations.emplace_back(expected, std::uint8_t{0});
    return *slot;
}

// A plane of `rows` rows of `bytes` bytes at `pitch` into packed rows.
void libyuv_plane(const std::uint8_t* src, std::size_t pitch, std::uint8_t* dst, std::size_t bytes,
                  std::size_t rows) {
    libyuv::CopyPlane(src, static_cast<int>(pitch), dst, static_cast<int>(bytes), static_cast<int>(bytes),
                      static_cast<int>(rows));
}

void ffmpeg_plane(const std::uint8_t* src, std::size_t pitch, std::uint8_t* dst, std::size_t bytes,
                  std::size_t rows) {
    av_image_copy_plane(dst, static_cast<int>(bytes), src, static_cast<int>(pitch), static_cast<int>(bytes),
                        static_cast<int>(rows));
}

// The peers' way to the same packed frame as copy_sample: planes copied at the
// pitch, chroma planes of I420/YV12 merged into NV12's interleaved plane (libyuv
// only: libavutil has no such routine, libswscale does that job).
void peer_copy(Routine r, const Source& s, const SampleLayout& layout, const std::uint8_t* src,
               std::vector<std::uint8_t>& out) {
    const auto plane = r == Routine::Libyuv ? libyuv_plane : ffmpeg_plane;
    const std::size_t p = static_cast<std::size_t>(s.pitch);
    std::uint8_t* dst = out.data();
    plane(src, p, dst, layout.luma_row, s.height);
    if (semi_planar(s.subtype)) {
        plane(src + p * s.padded_rows, p, dst + layout.luma_row * s.height, layout.chroma_row, layout.chroma_rows);
    } else if (planar(s.subtype)) {
        const std::size_t q = p / 2;
        const std::uint8_t* first = src + p * s.padded_rows;
        const std::uint8_t* second = first + q * ((s.padded_rows + 1) / 2);
        const bool i420 = s.subtype == SourceSubtype::I420;
        libyuv::MergeUVPlane(i420 ? first : second, static_cast<int>(q), i420 ? second : first, static_cast<int>(q),
                             dst + layout.luma_row * s.height, static_cast<int>(layout.chroma_row),
                             static_cast<int>((s.width + 1) / 2), static_cast<int>(layout.chroma_rows));
    }
}

void copy_once(Routine r, const Source& s, const SampleLayout& layout, const Frames& f, std::size_t k,
               std::vector<std::uint8_t>& out) {
    switch (r) {
    case Routine::Ours: benchmark::DoNotOptimize(copy_sample(s.subtype, s.width, s.height, f.views[k], out)); break;
    case Routine::Memcpy: std::memcpy(out.data(), f.sources[k].data(), layout.expected); break;
    case Routine::Libyuv:
    case Routine::Ffmpeg: peer_copy(r, s, layout, f.sources[k].data(), out); break;
    }
}

void copy_frames(benchmark::State& state, const Source& s, Routine r, Cache cache) {
    const SampleLayout layout = *sample_layout(s.subtype, s.width, s.height);
    Frames& f = frames(s, cache);
    // Every peer must produce the frame the sample copy produces.
    if (r == Routine::Libyuv || r == Routine::Ffmpeg) {
        std::vector<std::uint8_t> ours;
        std::vector<std::uint8_t> theirs(layout.expected);
        copy_sample(s.subtype, s.width, s.height, f.views[0], ours);
        copy_once(r, s, layout, f, 0, theirs);
        if (ours != theirs) {
            state.SkipWithError("the peer's frame differs from the sample copy's");
            return;
        }
    }
    std::size_t k = 0;
    std::size_t d = 0;
    for (auto _ : state) {
        copy_once(r, s, layout, f, k, f.destinations[d]);
        benchmark::ClobberMemory();
        if (++k == f.sources.size()) k = 0;
        if (++d == f.destinations.size()) d = 0;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(layout.expected));
    state.counters["set_MiB"] = static_cast<double>(set_bytes(s, cache)) / (1 << 20);
}

std::string benchmark_name(Cache c, Routine r, const Source& s) {
    return std::string(cache_name(c)) + "/" + routine_name(r) + "/" + s.name;
}

bool has_peer(Routine r, const Source& s) { return r != Routine::Ffmpeg || !planar(s.subtype); }

void register_all() {
    for (Cache c : {Cache::Cold, Cache::Warm}) {
        for (const Source& s : sources) {
            for (Routine r : {Routine::Ours, Routine::Memcpy, Routine::Libyuv, Routine::Ffmpeg}) {
                if (!has_peer(r, s)) continue;
                benchmark::RegisterBenchmark(benchmark_name(c, r, s).c_str(), copy_frames, s, r, c)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

// The same flags for the second process, plus where to put its medians.
std::map<std::string, double> run_streaming_memcpy(const std::vector<std::string>& flags) {
    std::map<std::string, double> medians;
    std::string path = (std::filesystem::temp_directory_path() / "sample_copy_bench_XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return medians;
    close(fd);

    std::vector<std::string> args = {"/proc/self/exe"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(std::string("--streaming_child=") + path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The tunable joins any the caller set.
    std::vector<std::string> env_strings;
    std::string tunables = std::string("GLIBC_TUNABLES=") + streaming_tunable;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) == 0) {
            tunables = std::string(*e) + ":" + streaming_tunable;
        } else {
            env_strings.emplace_back(*e);
        }
    }
    env_strings.push_back(tunables);
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::printf("memcpy allowed to stream: every benchmark in a second process with %s\n", tunables.c_str());
    std::fflush(stdout);
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 &&
        waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::ifstream in(path);
        std::string name;
        double value = 0;
        while (in >> name >> value) medians[name] = value;
    } else {
        std::printf("the streaming memcpy run failed\n");
    }
    std::remove(path.c_str());
    return medians;
}

void write_medians(const bench::MedianReporter& reporter, const std::string& path) {
    std::ofstream out(path);
    for (const auto& [name, run] : reporter.results()) out << name << ' ' << run.GetAdjustedRealTime() << '\n';
}

// How much longer the routines that do not depend on the tunable took in the
// first process than in the second: the geometric mean over one cache state,
// or -1 without results from the second process.
double process_drift(const bench::MedianReporter& reporter, const std::map<std::string, double>& streaming,
                     Cache c) {
    double log_sum = 0;
    int count = 0;
    for (const Source& s : sources) {
        for (Routine r : {Routine::Ours, Routine::Libyuv, Routine::Ffmpeg}) {
            const std::string name = benchmark_name(c, r, s);
            const auto* first = reporter.find(name);
            const auto second = streaming.find(name);
            if (first == nullptr || second == streaming.end() || second->second <= 0) continue;
            log_sum += std::log(first->GetAdjustedRealTime() / second->second);
            ++count;
        }
    }
    return count == 0 ? -1.0 : std::exp(log_sum / count);
}

void print_table(const bench::MedianReporter& reporter, const std::map<std::string, double>& streaming) {
    std::printf("\nSample copy and peers as ratios to memcpy of the same bytes in the same cache state\n"
                "(medians; lower is faster; memcpy-nt: glibc memcpy allowed to stream from 1 MiB, timed in a\n"
                "second process and scaled by the other routines' drift between the two;\n"
                "best: the fastest of libyuv and ffmpeg; all: the fastest of every other column).\n");
    for (Cache c : {Cache::Cold, Cache::Warm}) {
        if (c == Cache::Cold) {
            std::printf("\ncold: %zu sources x %zu destinations in rotation\n", cold_sources, cold_destinations);
        } else {
            std::printf("\nwarm: one source, one destination\n");
        }
        const double drift = process_drift(reporter, streaming, c);
        std::printf("  %-12s %7s %7s %9s %7s %7s   %9s %9s\n", "", "ours", "memcpy", "memcpy-nt", "libyuv", "ffmpeg",
                    "ours/best", "ours/all");
        for (const Source& s : sources) {
            const auto* base = reporter.find(benchmark_name(c, Routine::Memcpy, s));
            if (base == nullptr) continue;
            const double memcpy_time = base->GetAdjustedRealTime();
            auto ratio = [&](Routine r) {
                const auto* run = reporter.find(benchmark_name(c, r, s));
                return run == nullptr ? -1.0 : run->GetAdjustedRealTime() / memcpy_time;
            };
            const double ours = ratio(Routine::Ours);
            const auto nt = streaming.find(benchmark_name(c, Routine::Memcpy, s));
            const double memcpy_nt = nt == streaming.end() || drift < 0 ? -1.0 : nt->second * drift / memcpy_time;
            const double libyuv = ratio(Routine::Libyuv);
            const double ffmpeg = ratio(Routine::Ffmpeg);
            auto cell = [](double v, int width) {
                if (v < 0) {
                    std::printf(" %*s", width, "-");
                } else {
                    std::printf(" %*.2f", width, v);
                }
            };
            double best = -1.0;
            for (double v : {libyuv, ffmpeg}) {
                if (v >= 0 && (best < 0 || v < best)) best = v;
            }
            double all = best;
            for (double v : {1.0, memcpy_nt}) {
                if (v >= 0 && (all < 0 || v < all)) all = v;
            }
            std::printf("  %-12s", s.name);
            cell(ours, 7);
            cell(1.0, 7);
            cell(memcpy_nt, 9);
            cell(libyuv, 7);
            cell(ffmpeg, 7);
            std::printf("  ");
            cell(ours >= 0 && best > 0 ? ours / best : -1.0, 9);
            cell(ours >= 0 && all > 0 ? ours / all : -1.0, 9);
            std::printf("\n");
        }
    }
    double cache_bytes = 0;
    for (const auto& cache : benchmark::CPUInfo::Get().caches) {
        cache_bytes = std::max(cache_bytes, static_cast<double>(cache.size));
    }
    const auto smallest =
        std::min_element(std::begin(sources), std::end(sources), [](const Source& a, const Source& b) {
            return set_bytes(a, Cache::Cold) < set_bytes(b, Cache::Cold);
        });
    std::printf("\nThe smallest cold set (%s) is %.0f MiB; the last-level cache holds %.0f MiB.\n", smallest->name,
                static_cast<double>(set_bytes(*smallest, Cache::Cold)) / (1 << 20), cache_bytes / (1 << 20));
    for (const Source& s : sources) {
        if (static_cast<double>(set_bytes(s, Cache::Warm)) > cache_bytes) {
            std::printf("The warm set of %s (%.0f MiB) does not fit that cache either.\n", s.name,
                        static_cast<double>(set_bytes(s, Cache::Warm)) / (1 << 20));
        }
    }
}

} // namespace
} // namespace ls

int main(int argc, char** argv) {
    using namespace ls;
    // Our own flags out; the defaults go in front of the caller's benchmark
    // flags, so that the caller's win (a later flag overrides an earlier one).
    std::string child_out;
    bool streaming_run = true;
    std::vector<std::string> caller_flags;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--streaming_child=", 0) == 0) {
            child_out = arg.substr(std::strlen("--streaming_child="));
        } else if (arg == "--no_streaming_memcpy") {
            streaming_run = false;
        } else {
            caller_flags.push_back(arg);
        }
    }
    const bool child = !child_out.empty();

    std::map<std::string, double> streaming;
    if (!child && streaming_run) streaming = run_streaming_memcpy(caller_flags);

    register_all();
    std::vector<std::string> flags = {"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.25"};
    flags.insert(flags.end(), caller_flags.begin(), caller_flags.end());
    std::vector<char*> args = {argv[0]};
    for (std::string& f : flags) args.push_back(f.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (child) {
        write_medians(reporter, child_out);
    } else {
        print_table(reporter, streaming);
    }
    benchmark::Shutdown();
    return 0;
}
