// The document's pages without the window: what a read came to, which pages
// a save writes and what they keep of it, and the page control as the view
// of the records.
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/page_control.h"
#include "app/page_editor.h"
#include "platform/memory_stream_store.h"

using namespace quorvent;
using namespace quorvent::app;

namespace {

std::unique_ptr<PendingPage> Pending(const std::string& caption, const std::string& bytes) {
    auto page = std::make_unique<PendingPage>();
    page->caption = caption;
    page->origin = OriginOf(bytes);
    page->bytes = bytes;
    return page;
}

// The control's editors, as the window makes them from what the page holds.
void UseEditors(PageControl& control) {
    control.setEditorMaker([](PendingPage& pending) {
        auto* editor = new TMemo();
        editor->setCaption(pending.caption);
        if (pending.origin) {
            editor->setOrigin(*pending.origin);
            editor->loadBytes(pending.bytes);
        }
        return editor;
    });
}

}  // namespace

class tst_Document : public QObject {
    Q_OBJECT
private slots:
    void endOfReads_data();
    void endOfReads();
    void pagesAreTheDocuments();
    void writesPlannedAndSettled();
    void readsThroughAStore();
    void writesThroughAStore();
    void tellsItsObservers();
};

// Each read as its page and how it went: d done, f failed, r refused (the
// component could not take it), - not reached.
void tst_Document::endOfReads_data() {
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<QString>("states");
    QTest::addColumn<int>("keepUpTo");
    QTest::addColumn<int>("reached");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QList<int>>("drop");

    QTest::newRow("all read") << QList<int>{0, 1, 2} << "ddd" << 0 << 3 << false << QList<int>{};
    QTest::newRow("open cancelled") << QList<int>{0, 1, 2, 3} << "dd--" << 0 << 2 << false << QList<int>{3, 2};
    QTest::newRow("open failed: its page stays")
        << QList<int>{0, 1, 2, 3} << "df--" << 0 << 1 << true << QList<int>{3, 2};
    QTest::newRow("refused: later reads go too") << QList<int>{0, 1, 2} << "drd" << 0 << 1 << true << QList<int>{2};
    QTest::newRow("main page failed") << QList<int>{0, 1} << "f-" << 0 << 0 << true << QList<int>{1};
    // A reload reads pages it had (up to keepUpTo) and new ones after them.
    QTest::newRow("reload cancelled: old pages stay")
        << QList<int>{3, 1, 5, 6} << "d---" << 4 << 1 << false << QList<int>{6, 5};
    QTest::newRow("reload failed in an old page") << QList<int>{2, 5} << "fd" << 4 << 0 << true << QList<int>{5};
}

void tst_Document::endOfReads() {
    QFETCH(QList<int>, pages);
    QFETCH(QString, states);
    QFETCH(int, keepUpTo);
    QFETCH(int, reached);
    QFETCH(bool, failed);
    QFETCH(QList<int>, drop);

    std::vector<StreamRead> reads(static_cast<std::size_t>(pages.size()));
    for (qsizetype i = 0; i < pages.size(); ++i) {
        StreamRead& read = reads[static_cast<std::size_t>(i)];
        read.page = pages[i];
        const QChar state = states[i];
        read.done = state != QLatin1Char('-');
        if (state == QLatin1Char('f')) read.status = platform::Error{5, "read", "file", "I/O error"};
        read.refused = state == QLatin1Char('r');
    }
    const ReadEnd end = Document::EndOfReads(reads, keepUpTo);
    QCOMPARE(end.reached, static_cast<std::size_t>(reached));
    QCOMPARE(end.failed, failed);
    QCOMPARE(QList<int>(end.drop.begin(), end.drop.end()), drop);
}

// The records are the document's; the control shows them, one editor a page
// once it is needed, and reports the editors' edits to the document.
void tst_Document::pagesAreTheDocuments() {
    Document document;
    PageControl control(document, nullptr);
    UseEditors(control);
    control.addTab(Pending("notes", "main\n"), QStringLiteral("notes"));
    control.addTab(Pending("notes", "stream\r\n"), QStringLiteral(":notes"));
    control.addTab(Pending("b", "bee"), QStringLiteral(":b"));
    QCOMPARE(document.pageCount(), 3);
    QVERIFY(!control.madeWidget(1) && !document.view(1));

    // A stream named as the file is found past the main page.
    QCOMPARE(document.findPage("notes"), 0);
    QCOMPARE(document.findPage("notes", 1), 1);
    QCOMPARE(document.findPage("none"), -1);

    // Shown, the page's bytes are its editor's and the record asks it.
    const core::Fingerprint read = document.origin(1)->fingerprint;
    TMemo* editor = control.widget(1);
    QCOMPARE(static_cast<const PageView*>(document.view(1)), static_cast<const PageView*>(editor));
    QVERIFY(!document.pending(1));
    QCOMPARE(std::string(editor->documentBytes()), std::string("stream\r\n"));
    QCOMPARE(document.origin(1)->fingerprint, read);
    document.setCaption(1, "renamed");
    QCOMPARE(editor->caption(), std::string("renamed"));

    // Modified as the editor is, also after it was once found clean.
    QVERIFY(!document.pageModified(1));
    editor->insertAt(QStringLiteral("x"), 0, 0);
    QVERIFY(document.pageModified(1));
    editor->setModified(false);
    QVERIFY(!document.pageModified(1));
    editor->insertAt(QStringLiteral("y"), 0, 0);
    QVERIFY(document.pageModified(1));
    // A page without an editor has not been edited.
    QVERIFY(!document.pageModified(2));
    // Why a page is read-only is the record's, before and after it is shown.
    document.setReadOnlyReason(2, QStringLiteral("予約されたストリーム名です。"));
    QVERIFY(document.pending(2)->readOnly);
    QCOMPARE(document.readOnlyReason(0), QString());

    // Taken out of the control, it is out of the document.
    control.removeTab(1);
    delete editor;
    QCOMPARE(document.pageCount(), 2);
    QCOMPARE(document.caption(1), std::string("b"));
    QCOMPARE(document.readOnlyReason(1), QStringLiteral("予約されたストリーム名です。"));
    QCOMPARE(document.pending(1)->bytes, std::string("bee"));
}

void tst_Document::writesPlannedAndSettled() {
    Document document;
    PageControl control(document, nullptr);
    UseEditors(control);
    control.addTab(Pending("f", "unedited\n"), QStringLiteral("f"));
    control.addTab(Pending("edited", "one\ntwo\n"), QStringLiteral(":edited"));
    auto* fresh = new TMemo();  // a page never read or written
    fresh->setCaption("new");
    control.addTab(fresh, QStringLiteral(":new"));
    control.widget(1)->insertAt(QStringLiteral("x"), 0, 0);

    // To its own file only what was edited goes.
    std::vector<PageWrite> own = document.planWrites(false);
    QCOMPARE(own.size(), std::size_t{1});
    QCOMPARE(own[0].page, 1);
    QCOMPARE(own[0].stream, std::string("edited"));
    QVERIFY(own[0].modified && !own[0].copy);

    // Save As writes every page: an unedited one as a copy of its stream.
    std::vector<PageWrite> all = document.planWrites(true);
    QCOMPARE(all.size(), std::size_t{3});
    QCOMPARE(all[0].stream, std::string());
    QVERIFY(all[0].copy && !all[0].modified);
    QCOMPARE(all[0].origin.fingerprint, document.origin(0)->fingerprint);
    QVERIFY(!all[1].copy && all[1].modified);
    QVERIFY(!all[2].copy);

    // The pages written from their bytes remember what reached the disk,
    // keeping their own line break; a failed one keeps what it had.
    const core::Fingerprint before = document.origin(0)->fingerprint;
    all[0].fingerprint = OriginOf("copied\n").fingerprint;
    all[1].fingerprint = OriginOf("xone\ntwo\n").fingerprint;
    all[2].status = platform::Error{28, "write", "f:new", "No space left on device"};
    const std::vector<int> reached = document.settleWrites(all);
    QCOMPARE(reached, (std::vector<int>{0, 1}));
    QCOMPARE(document.origin(0)->fingerprint, before);
    QCOMPARE(document.origin(1)->fingerprint, OriginOf("xone\ntwo\n").fingerprint);
    QCOMPARE(document.origin(1)->lineBreak, core::LineBreak::Lf);
    QCOMPARE(document.origin(1)->fidelity, Fidelity::Exact);
    QVERIFY(!document.origin(2));
}

namespace {

using platform::MemoryStreamStore;
using Call = MemoryStreamStore::Call;

std::vector<StreamRead> ReadsOf(const std::vector<std::string>& streams) {
    std::vector<StreamRead> reads(streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        reads[i].page = static_cast<int>(i);
        reads[i].stream = streams[i];
    }
    return reads;
}

struct Gathered final : BlockSink {
    bool add(std::string_view block) override {
        bytes.append(block);
        return true;
    }
    std::string bytes;
};

}  // namespace

// A named stream that cannot be read costs its own page alone; without the
// main stream the reading ends there. A big stream's read is refused before
// any of it reaches the loader.
void tst_Document::readsThroughAStore() {
    MemoryStreamStore store;
    store.put("/m/f", "", "main\n");
    store.put("/m/f", ":a", "alpha");
    store.put("/m/f", ":b", "beta");
    store.inject({Call::Read, "/m/f", std::string(":a"), EIO});
    WorkToken token;
    std::vector<StreamRead> reads = ReadsOf({"", ":a", ":b"});
    Document::Read("/m/f", reads, true, token, store);
    QVERIFY(reads[0].done && reads[0].status.ok());
    QCOMPARE(reads[0].bytes, std::string("main\n"));
    QCOMPARE(reads[0].origin.fingerprint, OriginOf("main\n").fingerprint);
    QVERIFY(reads[1].done && !reads[1].status.ok());
    QCOMPARE(reads[1].status.error().code, EIO);
    QVERIFY(reads[2].done && reads[2].status.ok());
    QCOMPARE(reads[2].bytes, std::string("beta"));

    store.inject({Call::Read, "/m/f", std::string(), ENOENT, platform::Error::Kind::Call, 1});
    reads = ReadsOf({"", ":b"});
    Document::Read("/m/f", reads, true, token, store);
    QVERIFY(reads[0].done && !reads[0].status.ok());
    QVERIFY(!reads[1].done);

    Gathered loader;
    reads = ReadsOf({"", ":b"});
    reads[1].sink = &loader;
    Document::Read("/m/f", reads, true, token, store);
    QVERIFY(reads[1].done && reads[1].status.ok());
    QCOMPARE(loader.bytes, std::string("beta"));
    QCOMPARE(reads[1].origin.fingerprint, OriginOf("beta").fingerprint);
    store.inject({Call::CheckReadable, "/m/f", std::string(":b"), EFBIG, platform::Error::Kind::OverLimit});
    loader.bytes.clear();
    Document::Read("/m/f", reads, true, token, store);
    QCOMPARE(reads[1].status.error().kind, platform::Error::Kind::OverLimit);
    QCOMPARE(store.calls(Call::ReadInBlocks, "/m/f", std::string(":b")), std::size_t{1});
    QVERIFY(loader.bytes.empty());
}

// Save As to a new file: the main page makes the file, an unedited page is
// copied only while its stream still holds the page's bytes, and a page
// that fails leaves the others to go on. A named page alone never makes an
// empty file.
void tst_Document::writesThroughAStore() {
    MemoryStreamStore store;
    store.put("/m/f", "", "main\n");
    store.put("/m/f", ":a", "alpha");
    store.put("/m/f", ":b", "beta");
    const auto write = [](const std::string& stream, const std::string& bytes, bool copy) {
        PageWrite w;
        w.stream = stream;
        w.copy = copy;
        w.origin = OriginOf(bytes);
        if (!copy) w.converted = bytes;
        return w;
    };
    std::vector<PageWrite> writes;
    writes.push_back(write("", "edited\n", false));
    writes.push_back(write(":a", "alpha", true));
    writes.push_back(write(":b", "beta", true));
    writes.push_back(write(":c", "new", false));
    store.put("/m/f", ":b", "BETA");  // changed behind the page's back
    store.inject({Call::Write, "/m/g", std::string(":c"), ENOSPC});
    WorkToken token;
    Document::Write("/m/f", "/m/g", writes, token, store);
    for (const PageWrite& w : writes) QVERIFY(w.done);
    QVERIFY(writes[0].status.ok() && writes[1].status.ok());
    QCOMPARE(writes[0].fingerprint, OriginOf("edited\n").fingerprint);
    QVERIFY(!writes[2].status.ok());
    QCOMPARE(writes[3].status.error().code, ENOSPC);
    QCOMPARE(store.bytes("/m/g", ""), std::optional<std::string>("edited\n"));
    QCOMPARE(store.bytes("/m/g", ":a"), std::optional<std::string>("alpha"));
    QVERIFY(!store.bytes("/m/g", ":b"));
    QVERIFY(!store.bytes("/m/g", ":c"));

    std::vector<PageWrite> named;
    named.push_back(write(":a", "x", false));
    Document::Write("/m/f", "/m/gone", named, token, store);
    QVERIFY(!named[0].status.ok());
    QVERIFY(!store.bytes("/m/gone", ""));
}

// What the views and the log follow: a page added, gone, saved, or whose
// state changed, each told once and only when it happened.
void tst_Document::tellsItsObservers() {
    Document document;
    QSignalSpy added(&document, &Document::pageAdded);
    QSignalSpy removed(&document, &Document::pageRemoved);
    QSignalSpy saved(&document, &Document::pageSaved);
    QSignalSpy changed(&document, &Document::stateChanged);
    const auto indexes = [](QSignalSpy& spy) {
        QList<int> out;
        for (const QList<QVariant>& call : spy) out << call.at(0).toInt();
        spy.clear();
        return out;
    };
    for (const char* name : {"doc.txt", ":a", ":b"}) document.addPage(Pending(name, "x"));
    QCOMPARE(indexes(added), QList<int>({0, 1, 2}));

    document.setReadOnlyReason(1, QStringLiteral("why"));
    document.setReadOnlyReason(1, QStringLiteral("why"));
    document.setUnreadable(2);
    document.setUnreadable(2);
    document.setOffDisk(0, true);
    document.setOffDisk(0, true);
    document.setReadOnlyReason(1, QString());
    document.setReadOnlyReason(0, QString());
    QCOMPARE(indexes(changed), QList<int>({1, 2, 0, 1}));

    std::vector<PageWrite> writes = document.planWrites(false);
    QCOMPARE(writes.size(), std::size_t{1});  // the page off disk; the unreadable one never
    std::vector<PageWrite> failed = writes;
    failed[0].status = platform::Error{EIO, "write", "doc.txt", "I/O error"};
    document.settleWrites(failed);
    QVERIFY(saved.isEmpty());
    QVERIFY(changed.isEmpty());
    document.settleWrites(writes);
    QCOMPARE(indexes(saved), QList<int>({0}));
    QCOMPARE(indexes(changed), QList<int>({0}));  // on disk again

    document.removePage(1);
    QCOMPARE(indexes(removed), QList<int>({1}));
    QCOMPARE(document.streamName(1), std::string(":b"));
}

QTEST_MAIN(tst_Document)
#include "tst_document.moc"
