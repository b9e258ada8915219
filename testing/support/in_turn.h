// A path and its baseline timed in turn, round by round, so that a busy
// machine weighs on both alike: after one run of each side that is not
// counted, each round runs both sides, the path first
// on even rounds and the baseline first on odd ones, and prints the wall
// and CPU time of each side (the whole process's CPU, every thread of it)
// and the path's speed as a share of the baseline's. The benchmark's
// counters are the medians and ranges over the rounds.
//
//   vor::testsupport::InTurn turns("link/550", "link", "plain");
//   for (auto _ : state) turns.round([&] { link.pass(bytes); }, [&] { plain.copy(bytes); });
//   turns.report(state);
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vor::testsupport {

class InTurn {
 public:
  InTurn(std::string name, std::string path, std::string baseline)
      : name_(std::move(name)), path_(std::move(path)), baseline_(std::move(baseline)) {}

  struct Cost {
    double wallMs = 0;
    double cpuMs = 0;
    long switches = 0;  // context switches, voluntary or not
  };

  // Runs one round and prints it; returns the path's share of the
  // baseline's speed in this round.
  double round(const std::function<void()>& path, const std::function<void()>& baseline) {
    return timedRound([&] { return path(), -1.0; }, [&] { return baseline(), -1.0; });
  }
  // The same for sides that time themselves: each returns the milliseconds
  // that count (a part of its run), or a negative number for all of it. The
  // CPU time is always that of the whole run.
  double timedRound(const std::function<double()>& path, const std::function<double()>& baseline) {
    return preparedRound(nullptr, path, nullptr, baseline);
  }
  // The same with work before each side that is neither timed nor counted
  // in its CPU time (making the rows a delete removes, closing the window
  // the last run left open).
  double round(const std::function<void()>& pathSetup, const std::function<void()>& path,
               const std::function<void()>& baselineSetup, const std::function<void()>& baseline) {
    return preparedRound(pathSetup, [&] { return path(), -1.0; }, baselineSetup, [&] { return baseline(), -1.0; });
  }

  // The medians and ranges as the benchmark's counters: share (the path's
  // speed over the baseline's, wall time), cpu_x (the path's CPU over the
  // baseline's), and each side's median wall time.
  void report(benchmark::State& state) const {
    if (rounds_.empty()) return;
    std::vector<double> share, cpu, pathMs, baseMs;
    for (const auto& [p, b] : rounds_) {
      share.push_back(b.wallMs / p.wallMs);
      cpu.push_back(p.cpuMs / b.cpuMs);
      pathMs.push_back(p.wallMs);
      baseMs.push_back(b.wallMs);
    }
    state.counters["share"] = median(share);
    state.counters["share_min"] = *std::min_element(share.begin(), share.end());
    state.counters["share_max"] = *std::max_element(share.begin(), share.end());
    state.counters["cpu_x"] = median(cpu);
    state.counters[path_ + "_ms"] = median(pathMs);
    state.counters[baseline_ + "_ms"] = median(baseMs);
  }

  static Cost measure(const std::function<double()>& work) {
    const auto before = usage();
    const auto t0 = std::chrono::steady_clock::now();
    const double own = work();
    const auto t1 = std::chrono::steady_clock::now();
    const auto after = usage();
    Cost c;
    c.wallMs = own >= 0 ? own : std::chrono::duration<double, std::milli>(t1 - t0).count();
    c.cpuMs = (after.cpu - before.cpu) * 1e3;
    c.switches = after.switches - before.switches;
    return c;
  }

 private:
  double preparedRound(const std::function<void()>& pathSetup, const std::function<double()>& path,
                       const std::function<void()>& baselineSetup, const std::function<double()>& baseline) {
    auto side = [](const std::function<void()>& setup, const std::function<double()>& work) {
      if (setup) setup();
      return measure(work);
    };
    if (!warmed_) {
      // A first run of each side pays for what later runs reuse (memory
      // the process maps, buffers that grow): not what is measured.
      warmed_ = true;
      side(pathSetup, path);
      side(baselineSetup, baseline);
    }
    const bool pathFirst = rounds_.size() % 2 == 0;
    Cost p, b;
    if (pathFirst) {
      p = side(pathSetup, path);
      b = side(baselineSetup, baseline);
    } else {
      b = side(baselineSetup, baseline);
      p = side(pathSetup, path);
    }
    rounds_.push_back({p, b});
    const double share = b.wallMs / p.wallMs;
    std::fprintf(stderr,
                 "%s round %zu (%s first): %s %.1f ms wall %.1f ms cpu %ld cs | %s %.1f ms wall %.1f ms cpu %ld cs | "
                 "share %.2f, cpu %.2fx\n",
                 name_.c_str(), rounds_.size(), pathFirst ? path_.c_str() : baseline_.c_str(), path_.c_str(),
                 p.wallMs, p.cpuMs, p.switches, baseline_.c_str(), b.wallMs, b.cpuMs, b.switches, share,
                 p.cpuMs / b.cpuMs);
    return share;
  }

  struct Usage {
    double cpu = 0;
    long switches = 0;
  };
  static Usage usage() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_nvcsw + u.ru_nivcsw};
  }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  std::string name_, path_, baseline_;
  std::vector<std::pair<Cost, Cost>> rounds_;
  bool warmed_ = false;
};

}  // namespace vor::testsupport
