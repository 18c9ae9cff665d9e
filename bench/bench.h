// Shared pieces of the benchmark: the cases, their data and the child runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvent::bench {

// Where each case's data lives; made by PrepareData on the test bed.
struct DataPaths {
    std::string tmpfs;  // folder on tmpfs (user attributes without a per-file limit)
    std::string local;  // folder on the build tree's own volume (ext4)
    std::string ntfs;   // folder on ntfs-3g with streams_interface=windows
};

// One row of the table. A child process runs one side of one case; times are
// what the child measured, peak RSS is what the kernel reports for it.
// The files of the folder walk's tree; a tenth of them carry streams.
inline constexpr std::size_t kWalkFiles = 100000;

struct Case {
    const char* id;
    const char* title;
    const char* target;  // as printed in the table
    double timeLimit;    // ratio ours/floor in time; 0 = no target
    double rssLimit;     // ratio ours/floor in peak RSS; 0 = no target
    int iterations;      // measurements per child process
    int runsFactor;      // cheap cases noisy at the millisecond scale run more
    // Limits on our own figures, whatever the floor does; 0 = none.
    double oursTimeMaxNs = 0;
    double oursPeakMaxKiB = 0;
    // A case judged on our figures alone needs no floor run beside it.
    bool hasFloor = true;
    // The longest the window's thread may go without handling its events
    // during an open (a heartbeat timer's largest gap); 0 = reported only.
    double stallMaxNs = 0;
};

const std::vector<Case>& Cases();

// Writes every case's data under the three folders (the folders must exist).
// Returns an empty string, or what failed.
std::string PrepareData(const DataPaths& paths);

// The file a case opens or saves.
std::string CaseFile(const DataPaths& paths, const std::string& caseId);

// Runs one side ("ours" or "floor") of a case in this process and prints one
// line "ns <nanoseconds>" per iteration on standard output; an open of ours
// also prints "stall <nanoseconds>", the window's longest wait for its
// events meanwhile. Returns the process's exit status.
int RunChild(int argc, char** argv, const std::string& caseId, const std::string& side, const std::string& file,
             int iterations);

// The find cases (find.cpp).
bool IsFindCase(const std::string& caseId);
int RunFindChild(int argc, char** argv, const std::string& caseId, bool ours, const std::string& file);

// The character code cases (text_codes.cpp): bytes in memory, no window.
bool IsTextCodeCase(const std::string& caseId);
int RunTextCodeChild(const std::string& caseId, bool ours, int iterations);

// The edit log's cases (edit_log.cpp).
bool IsEditLogCase(const std::string& caseId);
int RunEditLogChild(int argc, char** argv, const std::string& caseId, bool ours, const std::string& file);

}  // namespace quorvent::bench
