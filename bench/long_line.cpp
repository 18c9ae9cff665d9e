// What the component spends on one long line: a key typed at its end (or
// in its middle), then
// the repaint that shows it, on a page set up as the window sets its pages
// up, under each of the component's layout and wrap settings; and the
// first paint of a page that is one long line. Run on a display (Xvfb or
// offscreen): quorvent_long_line [MiB...].
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/page_editor.h"

using quorvent::app::TMemo;

namespace {

struct Setting {
    const char* name;
    int wrap;         // SC_WRAP_*
    int layoutCache;  // SC_CACHE_*
    int positionCache;
    bool middle = false;  // typed in the line's middle, not at its end
};

// Minified JSON: short tokens, no spaces to wrap at for long stretches.
std::string OneLine(std::size_t bytes) {
    static const char kPiece[] = "{\"id\":12345,\"name\":\"abcdefgh\",\"tags\":[\"x\",\"yz\"],\"v\":0.125},";
    std::string line;
    line.reserve(bytes);
    while (line.size() < bytes) line.append(kPiece, std::min(sizeof kPiece - 1, bytes - line.size()));
    return line;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Percentile95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

void Type(TMemo& page, char c) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(QLatin1Char(c)));
    QApplication::sendEvent(&page, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(QLatin1Char(c)));
    QApplication::sendEvent(&page, &release);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10) << 20);
    if (sizes.empty()) sizes = {std::size_t{1} << 20};
    const int keys = std::getenv("KEYS") ? std::atoi(std::getenv("KEYS")) : 10;
    // One setting alone, by its name, for a profiler.
    const char* only = std::getenv("SETTING");
    const Setting settings[] = {
        {"default", 0, QsciScintillaBase::SC_CACHE_CARET, 1024},
        {"cache none", 0, QsciScintillaBase::SC_CACHE_NONE, 1024},
        {"cache page", 0, QsciScintillaBase::SC_CACHE_PAGE, 1024},
        {"cache document", 0, QsciScintillaBase::SC_CACHE_DOCUMENT, 1024},
        {"position cache 0", 0, QsciScintillaBase::SC_CACHE_CARET, 0},
        {"position cache 65536", 0, QsciScintillaBase::SC_CACHE_CARET, 65536},
        {"wrap word", QsciScintillaBase::SC_WRAP_WORD, QsciScintillaBase::SC_CACHE_CARET, 1024},
        {"wrap char", QsciScintillaBase::SC_WRAP_CHAR, QsciScintillaBase::SC_CACHE_CARET, 1024},
        {"wrap word, cache document", QsciScintillaBase::SC_WRAP_WORD, QsciScintillaBase::SC_CACHE_DOCUMENT, 1024},
        {"in the middle", 0, QsciScintillaBase::SC_CACHE_CARET, 1024, true},
        {"in the middle, wrap word", QsciScintillaBase::SC_WRAP_WORD, QsciScintillaBase::SC_CACHE_CARET, 1024, true},
    };
    std::printf("| line | setting | first paint ms | key median ms | key p95 ms |\n|---|---|---:|---:|---:|\n");
    for (const std::size_t size : sizes) {
        const std::string line = OneLine(size);
        for (const Setting& setting : settings) {
            if (only && std::strcmp(only, setting.name) != 0) continue;
            // Without a layout cache every look at the line lays it out whole:
            // minutes a key at 10 MiB, so measured on the shorter lines only.
            if (setting.layoutCache == QsciScintillaBase::SC_CACHE_NONE && size > (std::size_t{4} << 20) && !only)
                continue;
            TMemo page;
            page.resize(1000, 700);
            page.SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE, setting.layoutCache);
            page.SendScintilla(QsciScintillaBase::SCI_SETPOSITIONCACHE, setting.positionCache);
            page.SendScintilla(QsciScintillaBase::SCI_SETWRAPMODE, setting.wrap);
            page.show();
            QApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            page.loadBytes(line);
            if (setting.middle)
                page.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(size / 2));
            else
                page.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
            page.repaint();
            QApplication::processEvents();
            const double firstMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            page.setFocus();
            std::vector<double> times;
            for (int k = 0; k < keys; ++k) {
                timer.restart();
                Type(page, static_cast<char>('a' + k % 26));
                const double typedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                page.repaint();
                times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                if (std::getenv("EACH")) std::printf("key %d: %.2f ms (typed %.2f)\n", k, times.back(), typedMs);
                QApplication::processEvents();
            }
            std::printf("| %zu MiB | %s | %.1f | %.2f | %.2f |\n", size >> 20, setting.name, firstMs, Median(times),
                        Percentile95(times));
            std::fflush(stdout);
        }
    }
    return 0;
}
