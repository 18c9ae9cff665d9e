// The benchmark driver: makes the data on the test bed, runs each side of
// each case in child processes (peak RSS per process) and prints the table.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"

namespace quorvent::bench {
namespace {

// Runs the benchmark in a parent process and measures in children. Drive reads the options,
// prepares the data and, for each chosen case, has RunSide start this same program with --child
// once per run and side. The child prints its figures as plain lines into a pipe, and RunSide
// parses them into a Sample together with the peak memory the kernel reports. Drive pools the
// samples per side, compares medians with each case's limits and prints the tables on stdout, with
// progress and errors on stderr.
struct Sample {
    std::vector<double> ns;     // every measurement the child reported
    std::vector<double> stall;  // the window's longest wait for its events, where it says
    long peakKiB = 0;           // ru_maxrss of the child
    int pages = -1;             // pages the child ended with, where it says
};

// One side of a case, pooled over its runs. The time vectors take every measurement of every
// child, while peakKiB gets one entry per child, so their lengths can differ; pages keeps the last
// child's figure.
struct Side {
    std::vector<double> ns;
    std::vector<double> stall;
    std::vector<long> peakKiB;
    int pages = -1;
};

// Takes a copy because it sorts. An even count gives the mean of the middle two: 1, 2, 3, 10 gives
// 2.5. No values give NAN, which the formatters below print as "-".
double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double MedianKiB(const std::vector<long>& v) { return Median(std::vector<double>(v.begin(), v.end())); }

// The first three fields are the averages over 1, 5 and 15 minutes.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Runs this program again as a child for one side of one case; false when it
// could not be started or did not finish cleanly.
bool RunSide(const std::string& self, const Case& c, const std::string& side, const std::string& file, Sample& out,
             std::string& error) {
    // What the last child left for the disk is done here, not in this
    // one's timing: ext4 frees a deleted file's blocks (a save's journal, a
    // floor's side file) at its next commit, and trims them then on a volume
    // mounted with `discard`.
    ::sync();
    int fds[2];
    if (::pipe(fds) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string iterations = std::to_string(c.iterations);
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        (void)::close(fds[0]);
        (void)::close(fds[1]);
        return false;
    }
    // The child leaves only through execv or _exit: _exit does not flush the stdio buffers copied
    // from the parent, which would print their contents twice. Codes 126 and 127 reach the parent
    // as an ordinary failed child.
    if (pid == 0) {
        if (::dup2(fds[1], STDOUT_FILENO) < 0) ::_exit(126);
        (void)::close(fds[0]);
        (void)::close(fds[1]);
        // With the program name this makes six arguments, the count main checks for before it runs
        // a child. execv needs the closing nullptr.
        const char* args[] = {self.c_str(), "--child", c.id, side.c_str(), file.c_str(), iterations.c_str(), nullptr};
        ::execv(self.c_str(), const_cast<char* const*>(args));
        ::_exit(127);
    }
    (void)::close(fds[1]);
    std::string output;
    char buffer[4096];
    // Read until end of file before waiting: a child that fills the pipe blocks until someone
    // reads, so waiting first could hang both. End of file comes only when every write end is
    // closed, which is why the parent closed its own above.
    for (;;) {
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    (void)::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 hands back the resource usage of this one child; getrusage with RUSAGE_CHILDREN would
    // give the largest peak of all children so far. A signal may interrupt the wait, so EINTR
    // tries again.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            error = std::string("wait4: ") + std::strerror(errno);
            return false;
        }
    }
    // The message shows the raw wait status, not the exit code: a child that exits with 127 is
    // reported as 32512 (127 * 256).
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = std::string(c.id) + " " + side + ": the child failed (status " + std::to_string(status) + ")";
        return false;
    }
    std::istringstream lines(output);
    std::string key;
    // Words are read one at a time, and one that is no known key is passed over. "ns" and "stall"
    // may come many times and are all kept; of several "pages" the last one counts.
    while (lines >> key) {
        if (key == "ns") {
            double ns = 0;
            lines >> ns;
            out.ns.push_back(ns);
        } else if (key == "stall") {
            double ns = 0;
            lines >> ns;
            out.stall.push_back(ns);
        } else if (key == "pages") {
            lines >> out.pages;
        }
    }
    // Linux gives ru_maxrss in KiB, so it is stored without conversion.
    out.peakKiB = usage.ru_maxrss;
    if (out.ns.empty()) {
        error = std::string(c.id) + " " + side + ": the child reported no time";
        return false;
    }
    return true;
}

// Picks the unit by size: 2500 gives "2.5 us", 1.5e6 gives "1.5 ms", 2e9 gives "2.00 s". NAN, zero
// and negative values give "-".
std::string Time(double ns) {
    char text[32];
    if (std::isnan(ns) || ns <= 0) return "-";
    if (ns < 1e6)
        std::snprintf(text, sizeof text, "%.1f us", ns / 1e3);
    else if (ns < 1e9)
        std::snprintf(text, sizeof text, "%.1f ms", ns / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f s", ns / 1e9);
    return text;
}

std::string MiB(double kib) {
    char text[32];
    if (std::isnan(kib)) return "-";
    std::snprintf(text, sizeof text, "%.0f MiB", kib / 1024);
    return text;
}

std::string Ratio(double r) {
    char text[32];
    if (std::isnan(r)) return "-";
    std::snprintf(text, sizeof text, "%.2f", r);
    return text;
}

std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s --testbed DIR [--runs N] [--cases id,id,...]\n"
                 "  DIR is a mounted test bed (tests/testbed/testbed.sh up DIR)\n",
                 self);
    return 2;
}

// Makes the last level only, so the parent folder has to exist. A path that is already there
// counts as success.
bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

int Drive(int argc, char** argv) {
    std::string testbed;
    int runs = 5;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--testbed" && i + 1 < argc) {
            testbed = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, so at least one run is made whatever was
            // typed.
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--cases" && i + 1 < argc) {
            std::istringstream list(argv[++i]);
            // An empty list, when --cases is not given, selects every case.
            for (std::string id; std::getline(list, id, ',');) only.push_back(id);
        } else {
            return Usage(argv[0]);
        }
    }
    if (testbed.empty()) return Usage(argv[0]);

    // Children inherit these: no display, and 8-bit text in UTF-8.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    if (!::getenv("XDG_RUNTIME_DIR")) {
        const std::string runtime = testbed + "/runtime";
        // The chmod is needed besides mkdir, since a folder left from an earlier run keeps the
        // mode it had.
        if (MakeFolder(runtime) && ::chmod(runtime.c_str(), 0700) == 0) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    const DataPaths paths{testbed + "/tmpfs/bench", testbed + "/local/bench", testbed + "/ntfs-windows/bench"};
    for (const std::string& folder : {paths.tmpfs, paths.local, paths.ntfs}) {
        if (!MakeFolder(folder)) {
            std::fprintf(stderr, "bench: cannot make %s: %s (is the test bed up?)\n", folder.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    std::fprintf(stderr, "bench: making the data under %s\n", testbed.c_str());
    // PrepareData answers with the error text; an empty one means success.
    if (const std::string error = PrepareData(paths); !error.empty()) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return 1;
    }
    // The data's own writeback would otherwise fall on whichever save
    // syncs first: ext4 commits the new blocks of every file with it.
    ::sync();

    const std::string self = "/proc/self/exe";
    char resolved[4096];
    // readlink does not end the text with a zero, so the length it returns is used to build the
    // string.
    const ssize_t len = ::readlink(self.c_str(), resolved, sizeof resolved - 1);
    if (len <= 0) {
        std::fprintf(stderr, "bench: cannot find my own program\n");
        return 1;
    }
    const std::string program(resolved, static_cast<std::size_t>(len));
    const std::string loadBefore = LoadAverage();

    std::map<std::string, std::pair<Side, Side>> results;  // ours, floor
    // Keeps the order of Cases() for the tables, where the map would sort by id. It holds
    // pointers, so the cases must outlive this loop.
    std::vector<const Case*> ran;
    for (const Case& c : Cases()) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.id) == only.end()) continue;
        ran.push_back(&c);
        auto& [ours, floor] = results[c.id];
        const std::string file = CaseFile(paths, c.id);
        const int caseRuns = runs * c.runsFactor;
        for (int r = 0; r < caseRuns; ++r) {
            // Alternate which side goes first, so a drift in the machine's
            // load weighs on both alike.
            for (int k = 0; k < 2; ++k) {
                // Run 0 goes ours then floor, run 1 floor then ours, and so on.
                const bool oursNow = (r + k) % 2 == 0;
                if (!oursNow && !c.hasFloor) continue;
                Sample sample;
                std::string error;
                // One failed child ends the whole benchmark, before any table is printed.
                if (!RunSide(program, c, oursNow ? "ours" : "floor", file, sample, error)) {
                    std::fprintf(stderr, "bench: %s\n", error.c_str());
                    return 1;
                }
                Side& side = oursNow ? ours : floor;
                side.ns.insert(side.ns.end(), sample.ns.begin(), sample.ns.end());
                side.stall.insert(side.stall.end(), sample.stall.begin(), sample.stall.end());
                side.peakKiB.push_back(sample.peakKiB);
                side.pages = sample.pages;
            }
            // back() has an element here, because RunSide fails when a child reports no time.
            std::fprintf(stderr, "bench: %s run %d/%d: ours %s, floor %s\n", c.id, r + 1, caseRuns,
                         Time(ours.ns.back()).c_str(), c.hasFloor ? Time(floor.ns.back()).c_str() : "-");
        }
        // Times are comparable only if both sides ended with the same pages. Sides that report
        // none both hold -1 and pass.
        if (c.hasFloor && ours.pages != floor.pages) {
            std::fprintf(stderr, "bench: %s: ours ended with %d pages, the floor with %d\n", c.id, ours.pages,
                         floor.pages);
            return 1;
        }
    }

    std::printf("| case | ours | floor | ratio | ours peak RSS | floor peak RSS | RSS ratio | target | result |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---|---|\n");
    bool allMet = true;
    for (const Case* c : ran) {
        const auto& [ours, floor] = results[c->id];
        const double time = Median(ours.ns);
        const double peak = MedianKiB(ours.peakKiB);
        // Without a floor its median is NAN, and so are both ratios: they print as "-", and would
        // miss any ratio limit, since a comparison with NAN is false.
        const double t = time / Median(floor.ns);
        const double m = peak / MedianKiB(floor.peakKiB);
        std::string verdict = "-";
        // A limit of zero or below is not set. A case with no limit gets "-" and leaves the exit
        // code alone; otherwise every limit set must hold. With timeLimit 1.5 alone, 30 ms against
        // a floor of 20 ms is just met.
        if (c->timeLimit > 0 || c->rssLimit > 0 || c->oursTimeMaxNs > 0 || c->oursPeakMaxKiB > 0) {
            const bool met = (c->timeLimit <= 0 || t <= c->timeLimit) && (c->rssLimit <= 0 || m <= c->rssLimit) &&
                             (c->oursTimeMaxNs <= 0 || time <= c->oursTimeMaxNs) &&
                             (c->oursPeakMaxKiB <= 0 || peak <= c->oursPeakMaxKiB);
            allMet = allMet && met;
            verdict = Verdict(met);
        }
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c->title, Time(time).c_str(),
                    Time(Median(floor.ns)).c_str(), Ratio(t).c_str(), MiB(peak).c_str(),
                    MiB(MedianKiB(floor.peakKiB)).c_str(), Ratio(m).c_str(), c->target, verdict.c_str());
    }

    // How long the window went without its events while ours opened.
    bool stallHeader = false;
    for (const Case* c : ran) {
        const std::vector<double>& stall = results[c->id].first.stall;
        if (stall.empty()) continue;
        if (!stallHeader) {
            std::printf(
                "\n| the window during the open (heartbeat every 10 ms, longest gap) | median | worst | target | "
                "result |\n|---|---:|---:|---|---|\n");
            stallHeader = true;
        }
        std::string target = "reported";
        std::string verdict = "-";
        if (c->stallMaxNs > 0) {
            // The median decides; the worst gap is only shown.
            const bool met = Median(stall) <= c->stallMaxNs;
            allMet = allMet && met;
            target = "<= " + Time(c->stallMaxNs);
            verdict = Verdict(met);
        }
        std::printf("| %s | %s | %s | %s | %s |\n", c->title, Time(Median(stall)).c_str(),
                    Time(*std::max_element(stall.begin(), stall.end())).c_str(), target.c_str(), verdict.c_str());
    }

    // Targets that compare our own figures between two cases.
    const struct {
        const char* larger;
        const char* smaller;
        double limit;
        const char* text;
    } growth[] = {
        {"open-5000", "open-1000", 5.0, "open 5,000 streams / open 1,000 streams (ours)"},
        {"save-1000", "save-10", 1.5, "save with 1,000 pages / save with 10 pages (ours)"},
    };
    std::printf("\n| growth | ratio | target | result |\n|---|---:|---|---|\n");
    for (const auto& g : growth) {
        // A pair is judged only when both its cases ran, which --cases may prevent. count() is
        // used because operator[] would add an empty entry.
        if (!results.count(g.larger) || !results.count(g.smaller)) continue;
        // For the open pair, 40 ms against 10 ms gives 4.00, within the limit of 5.0: five times
        // the streams may cost at most five times the time.
        const double r = Median(results[g.larger].first.ns) / Median(results[g.smaller].first.ns);
        const bool met = r <= g.limit;
        allMet = allMet && met;
        std::printf("| %s | %s | <= %.1f | %s |\n", g.text, Ratio(r).c_str(), g.limit, Verdict(met).c_str());
    }
    std::printf(
        "\nmedians of at least %d runs per side (the cheap cases run 2 or 3 times as often; "
        "the cases with many iterations: of every iteration); "
        "load average before %s, after %s; %ld cores\n",
        runs, loadBefore.c_str(), LoadAverage().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
    // Exit codes: 0 when every judged target is met, 3 when one is missed, 1 when the run broke
    // off, 2 for wrong usage.
    return allMet ? 0 : 3;
}

}  // namespace
}  // namespace quorvent::bench

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return quorvent::bench::RunChild(argc, argv, argv[2], argv[3], argv[4], std::atoi(argv[5]));
    return quorvent::bench::Drive(argc, argv);
}
