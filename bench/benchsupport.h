// Shared pieces of the benchmarks: a large wage database made once and kept
// in the temporary folder, a clock, and the process's memory figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace qu::bench {

// Path of db/db.mdb holding `records` piece records (and the usual prices
// and employees); made on first use under the system's temporary folder,
// its log folded in (checkpointLog) when it is there already.
std::string largeDatabase(int64_t records);

// Folds a write-ahead log left beside the file at `path` into the file and
// empties it (a checkpoint, TRUNCATE). A benchmark that kills the program
// leaves the log of its last writes beside a shared file, tens of
// megabytes, which every later open of the file reads through. Says on
// stderr when another connection keeps the log from being folded in.
void checkpointLog(const std::string& path);

// A fresh copy of that database (for benchmarks that write).
std::string copyOfLargeDatabase(int64_t records, const std::string& tag);

// Rows from the command line (first argument), else the default.
int64_t rowsFromArgs(int argc, char** argv, int64_t fallback);

// The application of a benchmark that drives the window: offscreen unless a
// platform is named, set up as the program's start sets it up, going on
// while no window is shown. `argc` lives as long as the application.
std::unique_ptr<QApplication> windowApplication(int& argc, char** argv);
// A count from the first argument, at least `least`; else `fallback`.
int countFromArgs(int argc, char** argv, int least, int fallback);
// Record counts from the arguments after the first; else `fallback`.
std::vector<int64_t> sizesFromArgs(int argc, char** argv, std::vector<int64_t> fallback);

double seconds(std::chrono::steady_clock::time_point since);
inline std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

// The median and the mean of a list of timings (0 for none).
double median(std::vector<double> v);
double mean(const std::vector<double>& v);

// The machine's load average over 1, 5 and 15 minutes, as /proc/loadavg
// gives it ("1.59 4.13 6.44").
std::string loadAverage();

// Resident and peak resident memory of this process, bytes.
int64_t residentBytes();
int64_t peakResidentBytes();

}  // namespace qu::bench
