// A console reporter that keeps each benchmark's time per iteration, so a
// benchmark program can print, after its runs, the ratio of the engine's
// time to its peer's measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_ratio {

class RatioReporter : public benchmark::ConsoleReporter {
public:
	std::map<std::string, double> perIteration, cpuPerIteration;
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &r : runs)
			if (r.iterations > 0 && !r.error_occurred) {
				perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
				cpuPerIteration[r.benchmark_name()] = r.GetAdjustedCPUTime();
			}
		ConsoleReporter::ReportRuns(runs);
	}
	// "mine / ref: 1.23x (cpu 1.20x)", when both ran. On a shared machine
	// the processor-time ratio leaves out the time either was not running.
	void PrintRatio(const char *mine, const char *ref) const
	{
		auto a = perIteration.find(mine), b = perIteration.find(ref);
		auto ca = cpuPerIteration.find(mine), cb = cpuPerIteration.find(ref);
		if (a != perIteration.end() && b != perIteration.end() && b->second > 0 && cb->second > 0)
			printf("%s / %s: %.2fx (cpu %.2fx)\n", mine, ref, a->second / b->second, ca->second / cb->second);
	}
};

} // namespace bench_ratio
