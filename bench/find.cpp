// The find cases: every match of a word in one big page and across a
// thousand small ones, against memmem over the same bytes; and moving the
// cursor through a big page with the status bar on, against it off.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Unit1.h"
#include "app/find_results.h"
#include "app/page_control.h"
#include "app/status_line.h"
#include "bench.h"
#include "waiting.h"

namespace quorvent::bench {

namespace {

// Four letters come about once a megabyte in the test text (letters and
// spaces at random); three letters about 30 times.
const char* WordOf(const std::string& caseId) { return caseId == "find-100M" ? "abcd" : "abc"; }

int Fail(const std::string& what) {
    std::fprintf(stderr, "bench child: %s\n", what.c_str());
    return 1;
}

// Every page's bytes, one after the other, as the floor searches them.
std::string AllBytes(const app::TForm1& form) {
    std::string all;
    for (int i = 0; i < form.pageCount(); ++i) {
        if (const app::TMemo* editor = form.PageControl1->madeWidget(i))
            all += editor->documentBytes();
        else if (const app::PendingPage* pending = form.PageControl1->document().pending(i))
            all += pending->bytes;
    }
    return all;
}

int FindAll(const std::string& caseId, bool ours, const std::string& file) {
    app::TForm1 form(std::nullopt);
    form.show();
    if (!form.OpenDocument(file)) return Fail("OpenDocument failed on " + file);
    WaitForWork(form);
    WaitIdle();
    const std::string word = WordOf(caseId);
    std::size_t hits = 0;
    long long ns = 0;
    const app::SearchQuery query{QString::fromStdString(word), true, false, false};
    if (ours && caseId == "find-1000-search") {
        // The search alone, up to its hits ready to list, the panel not
        // yet shown.
        const Clock::time_point t0 = Clock::now();
        const app::FindResults::Found found = form.FindResults1->find(query);
        ns = Since(t0);
        hits = found.hits.hits.size();
    } else if (ours) {
        const Clock::time_point t0 = Clock::now();
        hits = form.FindResults1->search(query);
        WaitIdle();
        ns = Since(t0);
    } else {
        const std::string all = AllBytes(form);
        const Clock::time_point t0 = Clock::now();
        for (const char *at = all.data(), *end = all.data() + all.size();;) {
            const void* found = ::memmem(at, static_cast<std::size_t>(end - at), word.data(), word.size());
            if (!found) break;
            ++hits;
            at = static_cast<const char*>(found) + word.size();
        }
        ns = Since(t0);
    }
    std::printf("hits %zu\n", hits);
    std::printf("ns %lld\n", ns);
    return 0;
}

// The slowest of a run of Down keys, each timed until the window is idle
// again (the status bar's texts are made then).
int MoveCursor(bool statusOn, const std::string& file, int keys) {
    app::TForm1 form(std::nullopt);
    form.StatusLine1->setActive(statusOn);
    form.show();
    if (!form.OpenDocument(file)) return Fail("OpenDocument failed on " + file);
    WaitForWork(form);
    app::TMemo* editor = form.activePage();
    editor->setFocus();
    WaitIdle();
    long long slowest = 0;
    for (int i = 0; i < keys; ++i) {
        const Clock::time_point t0 = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
        QApplication::sendEvent(editor, &release);
        WaitIdle();
        slowest = std::max(slowest, Since(t0));
    }
    std::printf("ns %lld\n", slowest);
    return 0;
}

}  // namespace

bool IsFindCase(const std::string& caseId) { return caseId.rfind("find-", 0) == 0 || caseId == "cursor-100M"; }

int RunFindChild(int argc, char** argv, const std::string& caseId, bool ours, const std::string& file) {
    QApplication application(argc, argv);
    if (caseId == "cursor-100M") return MoveCursor(ours, file, 300);
    return FindAll(caseId, ours, file);
}

}  // namespace quorvent::bench
