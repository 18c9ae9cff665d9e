// The checks for changes another program made to the open file, over a store
// in memory: no volume, no root. Which page's stream changed and how, which
// streams are new, and when the stamps spare the check a read. What only a
// real volume shows (its clock, ntfs-3g, the window's own open and save)
// stays in tst_foreign.
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/foreign_changes.h"
#include "platform/memory_stream_store.h"

using namespace quorvent;
using namespace quorvent::app;
using platform::MemoryStreamStore;
using Call = MemoryStreamStore::Call;

namespace {

const std::string kFile = "/memory/doc.txt";

// The document as an open leaves it: a page per stream holding its bytes,
// each stream's stamp taken as it was read.
struct Opened {
    // The pages in the order of names, or in the store's when none are given.
    explicit Opened(MemoryStreamStore& store, std::vector<std::string> names = {}) : stamps(store) {
        const std::int64_t since = store.clockNow();
        stamps.reset(kFile);
        add(store, "");
        if (names.empty()) {
            const auto listed = store.listNamed(kFile);
            if (listed.ok())
                for (const core::StreamEntry& e : listed.value()) names.push_back(e.name);
        }
        for (const std::string& name : names) add(store, name);
        stamps.rememberEach(
            kFile, document.pageCount(), [this](int i) -> const std::string& { return document.streamName(i); }, since);
        store.resetCounts();
    }

    void add(MemoryStreamStore& store, const std::string& stream) {
        auto page = std::make_unique<PendingPage>();
        page->caption = stream.empty() ? std::string("doc.txt") : stream;
        page->bytes = *store.bytes(kFile, stream);
        page->origin = OriginOf(page->bytes);
        document.addPage(std::move(page));
    }

    std::vector<ForeignChange> check() { return FindForeignChanges(stamps, kFile, PagesOf(document, false)); }

    Document document;
    DiskStamps stamps;
};

// "stream=change" for each change found, in page order.
QStringList Described(const std::vector<ForeignChange>& changes) {
    QStringList out;
    for (const ForeignChange& c : changes) {
        static const char* const kNames[] = {"none", "changed", "deleted", "created", "replaced"};
        out << QString::fromStdString(c.page.stream.empty() ? std::string("main") : c.page.stream) + QLatin1Char('=') +
                   QLatin1String(kNames[static_cast<int>(c.change)]);
    }
    return out;
}

void PutDocument(MemoryStreamStore& store) {
    store.put(kFile, "", "line one\n");
    store.put(kFile, ":a", "alpha");
    store.put(kFile, ":b", "beta");
}

using Outside = std::function<void(MemoryStreamStore&)>;

}  // namespace

class tst_DiskChecks : public QObject {
    Q_OBJECT
private slots:
    void changesFound_data();
    void changesFound();
    void ownWriteSparesTheOthersARead();
    void stampsFoundInAnyPageOrder();
    void unreadablePageJudgedBySize();
    void newStreamsAreTheUnshownOnes();
};

void tst_DiskChecks::changesFound_data() {
    QTest::addColumn<Outside>("outside");
    QTest::addColumn<QStringList>("expected");
    // Reads of stream bytes the check made: the stamps spare every stream
    // they can vouch for.
    QTest::addColumn<int>("reads");
    // Then vouched for by their stamps: the next check reads nothing.
    QTest::addColumn<bool>("settles");

    QTest::newRow("nothing") << Outside([](MemoryStreamStore&) {}) << QStringList() << 0 << true;
    // The file's change time moved for every stream: the others are read.
    QTest::newRow("other size: the stamp tells") << Outside([](MemoryStreamStore& s) { s.put(kFile, ":a", "CHANGED"); })
                                                 << QStringList{":a=changed"} << 2 << true;
    // The file's change time moved for every stream; the bytes decide.
    QTest::newRow("same size: the bytes tell") << Outside([](MemoryStreamStore& s) { s.put(kFile, ":a", "ALPHA"); })
                                               << QStringList{":a=changed"} << 3 << false;
    QTest::newRow("same bytes written again")
        << Outside([](MemoryStreamStore& s) { s.put(kFile, "", "line one\n"); }) << QStringList() << 3 << true;
    QTest::newRow("stream deleted") << Outside([](MemoryStreamStore& s) { s.removeStream(kFile, ":a"); })
                                    << QStringList{":a=deleted"} << 2 << true;
    QTest::newRow("file deleted") << Outside([](MemoryStreamStore& s) { s.removeFile(kFile); })
                                  << QStringList{"main=deleted", ":a=deleted", ":b=deleted"} << 0 << false;
    QTest::newRow("file replaced without its streams")
        << Outside([](MemoryStreamStore& s) { s.replaceFile(kFile, "line one\n"); })
        << QStringList{"main=replaced", ":a=deleted", ":b=deleted"} << 0 << false;
    QTest::newRow("file replaced with the same streams") << Outside([](MemoryStreamStore& s) {
        s.replaceFile(kFile, "line one\n", {{":a", "alpha"}, {":b", "beta"}});
    }) << QStringList{"main=replaced", ":a=replaced", ":b=replaced"}
                                                         << 0 << false;
    // A stream that cannot be looked at or read counts as unchanged: the
    // write that follows meets the same obstacle and reports it.
    QTest::newRow("stamp fails") << Outside([](MemoryStreamStore& s) {
        s.put(kFile, ":a", "CHANGED");
        s.inject({Call::Stamp, kFile, std::string(":a"), EIO});
    }) << QStringList() << 2 << false;
    QTest::newRow("read fails") << Outside([](MemoryStreamStore& s) {
        s.put(kFile, ":a", "ALPHA");
        s.inject({Call::ReadInBlocks, kFile, std::string(":a"), EIO});
    }) << QStringList() << 3 << false;
    // Grown past the page's size as it is read, it cannot be the page's bytes.
    QTest::newRow("read over the limit") << Outside([](MemoryStreamStore& s) {
        s.put(kFile, ":a", "ALPHA");
        s.inject({Call::ReadInBlocks, kFile, std::string(":a"), EFBIG, platform::Error::Kind::OverLimit});
    }) << QStringList{":a=changed"} << 3 << false;
}

void tst_DiskChecks::changesFound() {
    QFETCH(Outside, outside);
    QFETCH(QStringList, expected);
    QFETCH(int, reads);
    QFETCH(bool, settles);

    MemoryStreamStore store;
    PutDocument(store);
    Opened opened(store);
    outside(store);
    QCOMPARE(Described(opened.check()), expected);
    QCOMPARE(static_cast<int>(store.calls(Call::ReadInBlocks)), reads);
    if (!settles) return;
    // A stream found unchanged by its bytes is vouched for from then on.
    store.resetCounts();
    QCOMPARE(Described(opened.check()), expected);
    QCOMPARE(static_cast<int>(store.calls(Call::ReadInBlocks)), 0);
}

// The document's own save moves the file's change time for every stream;
// the stamps of the streams it did not write move along with it, so the
// next check reads none of them. On a coarse clock nothing vouches, and
// every stream is read, yet none is reported.
void tst_DiskChecks::ownWriteSparesTheOthersARead() {
    for (const std::int64_t step : {std::int64_t{1}, std::int64_t{1000}}) {
        MemoryStreamStore::Settings settings;
        settings.clockStep = step;
        MemoryStreamStore store(settings);
        PutDocument(store);
        if (step > 1) store.advanceClock(step);
        Opened opened(store);

        const DiskStamps::Before before = opened.stamps.beforeOwnWrite(kFile);
        const std::int64_t since = store.clockNow();
        QVERIFY(store.write(kFile, ":a", "written").ok());
        opened.document.setOrigin(1, OriginOf("written"));
        opened.stamps.remember(kFile, ":a", since);
        opened.stamps.afterOwnWrite(kFile, before);
        store.resetCounts();

        QCOMPARE(Described(opened.check()), QStringList());
        // The written stream's stamp was taken before its write: its bytes
        // are read once either way.
        const std::size_t others =
            store.calls(Call::ReadInBlocks, kFile, std::string()) + store.calls(Call::ReadInBlocks, kFile, ":b");
        QCOMPARE(others, step == 1 ? 0u : 2u);
    }
}

// The stamps are looked up by stream name, whatever order the pages have
// (here not the names' byte order): each unchanged stream passes on its own
// stamp (the sizes differ, so another stream's would not do), unread.
void tst_DiskChecks::stampsFoundInAnyPageOrder() {
    MemoryStreamStore store;
    store.put(kFile, "", "main\n");
    const std::vector<std::pair<std::string, std::string>> streams = {
        {":Zeta", "z"}, {":alpha", "aa"}, {":Beta", "bbb"}, {":gamma", "gggg"}, {":b", "bbbbb"}, {":B", "BBBBBB"}};
    for (const auto& [name, bytes] : streams) store.put(kFile, name, bytes);
    std::vector<std::string> order;
    for (const auto& stream : streams) order.push_back(stream.first);
    Opened opened(store, order);
    QVERIFY(opened.document.streamName(1) != ":B");  // the names' byte order would put it first
    QCOMPARE(Described(opened.check()), QStringList());
    QCOMPARE(static_cast<int>(store.calls(Call::ReadInBlocks)), 0);
    // One of them changed to another's size is still found.
    store.put(kFile, ":b", "bbbbbb");
    QCOMPARE(Described(opened.check()), QStringList{":b=changed"});
}

// Of a stream that could not be read whole only its size can tell: its
// change time moves with every write of the file's other streams.
void tst_DiskChecks::unreadablePageJudgedBySize() {
    MemoryStreamStore store;
    PutDocument(store);
    Opened opened(store);
    opened.document.setUnreadable(2);
    store.put(kFile, ":a", "ALPHA");
    store.put(kFile, ":b", "BETA");  // same size
    QCOMPARE(Described(opened.check()), QStringList{":a=changed"});
    store.put(kFile, ":b", "bigger");
    QCOMPARE(Described(opened.check()), QStringList({":a=changed", ":b=changed"}));
    store.removeStream(kFile, ":b");
    QCOMPARE(Described(opened.check()), QStringList({":a=changed", ":b=deleted"}));
}

void tst_DiskChecks::newStreamsAreTheUnshownOnes() {
    MemoryStreamStore store;
    PutDocument(store);
    Opened opened(store);
    QCOMPARE(NewStreams(kFile, opened.document, store), std::vector<std::string>());
    store.put(kFile, ":c", "theirs");
    // A stream named as the file's main page is a stream like any other.
    store.put(kFile, ":doc.txt", "x");
    QCOMPARE(NewStreams(kFile, opened.document, store), (std::vector<std::string>{":c", ":doc.txt"}));
    // A page the user added and never saved: its stream is created outside.
    auto page = std::make_unique<PendingPage>();
    page->caption = ":c";
    opened.document.addPage(std::move(page));
    QCOMPARE(NewStreams(kFile, opened.document, store), std::vector<std::string>{":doc.txt"});
    QCOMPARE(Described(opened.check()), QStringList{":c=created"});
    // A file whose streams cannot be listed has none to tell of.
    store.inject({Call::List, kFile, std::nullopt, EIO});
    QCOMPARE(NewStreams(kFile, opened.document, store), std::vector<std::string>());
}

QTEST_MAIN(tst_DiskChecks)
#include "tst_disk_checks.moc"
