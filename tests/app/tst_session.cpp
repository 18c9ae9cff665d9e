// The work on a document through its session, over a store in memory: no
// volume, no root. A stream that cannot be read whole; pages whose file was
// replaced or deleted behind the window; what a crash after a reload gives
// back. The same on real volumes, through the window, stays in tst_open,
// tst_foreign and tst_edit_log.
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/session.h"
#include "app_test_support.h"
#include "platform/memory_stream_store.h"

using namespace quorvent;
using namespace quorvent::app;
using platform::MemoryStreamStore;
using Call = MemoryStreamStore::Call;

namespace {

const std::string kFile = "/memory/doc.txt";
const std::string kCopy = "/memory/copy.txt";

// A session as a window holds it, its questions answered by the test.
struct Held {
    Held(MemoryStreamStore& store, bool editLog = false) {
        WindowSettings settings = testing::TestSettings();
        settings.editLog.enabled = editLog;
        SessionHost host;
        host.ask = [this](const MessageRequest& request) {
            asked.push_back(request);
            return answer ? answer(request) : ButtonOk;
        };
        host.newEditor = [](const std::string& caption) {
            auto* editor = new TMemo();
            editor->setCaption(caption);
            return editor;
        };
        host.editLog.ask = host.ask;
        host.editLog.otherWindowEditing = [](bool) {};
        host.editLog.keepingFailed = [this](const QString& why) { keepingFailed = why; };
        host.editLog.keepingWorks = [] {};
        host.editLog.newWindow = [] { return static_cast<Session*>(nullptr); };
        session = std::make_unique<Session>(window, settings, std::move(host), store);
        pages = new PageControl(session->document(), &window);
        session->attach(*pages);
        session->newDocument();
    }
    ~Held() { session.reset(); }

    int pageOf(const std::string& stream) const { return session->document().pageOfStream(stream); }
    std::string text(const std::string& stream) const { return session->page(pageOf(stream))->streamBytes(); }
    QStringList texts() const {
        QStringList out;
        for (const MessageRequest& r : asked) out << r.text;
        return out;
    }

    QWidget window;
    std::unique_ptr<Session> session;
    PageControl* pages = nullptr;
    std::vector<MessageRequest> asked;
    std::function<MessageButton(const MessageRequest&)> answer;
    QString keepingFailed;
};

void Fill(MemoryStreamStore& store, const std::string& file = kFile) {
    store.put(file, "", "main\n");
    store.put(file, ":a", "alpha");
    store.put(file, ":b", "beta");
}

}  // namespace

class tst_Session : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void anUnreadableStreamOpensReadOnly_data();
    void anUnreadableStreamOpensReadOnly();
    void pagesOffDiskAreSaved_data();
    void pagesOffDiskAreSaved();
    void aReloadedPageIsRebased_data();
    void aReloadedPageIsRebased();

private:
    QTemporaryDir state_;
};

void tst_Session::initTestCase() {
    QVERIFY(state_.isValid());
    // The edit log's folder: the test's own.
    qputenv("XDG_STATE_HOME", state_.path().toUtf8());
}

void tst_Session::anUnreadableStreamOpensReadOnly_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::newRow("I/O error") << EIO << int(platform::Error::Kind::Call);
    QTest::newRow("over the limit") << EFBIG << int(platform::Error::Kind::OverLimit);
    QTest::newRow("permission") << EACCES << int(platform::Error::Kind::Call);
}

void tst_Session::anUnreadableStreamOpensReadOnly() {
    QFETCH(int, code);
    QFETCH(int, kind);
    MemoryStreamStore store;
    Fill(store);
    for (Call call : {Call::Read, Call::ReadInBlocks})
        store.inject({call, kFile, std::string(":b"), code, platform::Error::Kind(kind)});
    Held held(store);
    QVERIFY(held.session->open(kFile));
    QCOMPARE(held.session->pageCount(), 3);
    // The other streams open as usual.
    QCOMPARE(held.text(""), std::string("main\n"));
    QCOMPARE(held.text(":a"), std::string("alpha"));
    QVERIFY(!held.session->page(held.pageOf(":a"))->isReadOnly());
    // The page says why it holds nothing, and takes no edit.
    const int b = held.pageOf(":b");
    QVERIFY(held.session->document().pageUnreadable(b));
    QVERIFY(held.session->page(b)->isReadOnly());
    QCOMPARE(held.session->page(b)->byteLength(), 0);
    QVERIFY2(held.pages->tabToolTip(b).startsWith(QStringLiteral("このストリームは読み込めなかったため")),
             qPrintable(held.pages->tabToolTip(b)));
    QVERIFY(!held.session->isModified());

    // A copy that would lack it is refused before anything is written.
    held.asked.clear();
    bool saved = false;
    held.session->saveTo(kCopy, [&] { saved = true; });
    QVERIFY(!saved);
    QVERIFY2(held.texts().join('|').contains(QStringLiteral("次のストリームを読み込めないため、保存できません")),
             qPrintable(held.texts().join('|')));
    QVERIFY(!held.asked.back().details.isEmpty());
    for (const std::string stream : {"", ":a", ":b"}) QVERIFY(!store.bytes(kCopy, stream));
    QCOMPARE(held.session->fileName(), kFile);

    // Readable again, it is copied byte for byte; in place it is never written.
    store.clearFaults();
    held.session->saveTo(kCopy, [&] { saved = true; });
    QVERIFY(saved);
    QCOMPARE(*store.bytes(kCopy, ""), std::string("main\n"));
    QCOMPARE(*store.bytes(kCopy, ":a"), std::string("alpha"));
    QCOMPARE(*store.bytes(kCopy, ":b"), std::string("beta"));
    QCOMPARE(store.calls(Call::Write, kFile), std::size_t{0});
}

void tst_Session::pagesOffDiskAreSaved_data() {
    QTest::addColumn<bool>("deleted");
    QTest::newRow("replaced by a rename without its streams") << false;
    QTest::newRow("deleted") << true;
}

void tst_Session::pagesOffDiskAreSaved() {
    QFETCH(bool, deleted);
    MemoryStreamStore store;
    Fill(store);
    Held held(store);
    QVERIFY(held.session->open(kFile));
    TMemo* main = held.session->page(0);
    testing::TypeAt(main, 0, QStringLiteral("edited "));
    if (deleted)
        store.removeFile(kFile);
    else
        store.replaceFile(kFile, "other\n");

    // As the close question looks: every page is unsaved now.
    QVERIFY(held.session->markPagesOffDisk(nullptr));
    QVERIFY(held.session->isModified());
    for (const std::string stream : {":a", ":b"}) {
        const int i = held.pageOf(stream);
        QVERIFY(held.session->document().pageModified(i));
        QCOMPARE(held.pages->tabToolTip(i),
                 QStringLiteral("このページのストリームはディスク上にありません. 保存すると書き込まれます."));
    }
    held.answer = [](const MessageRequest& r) { return r.buttons & ButtonOverwrite ? ButtonOverwrite : ButtonOk; };
    bool saved = false;
    held.session->saveTo(kFile, [&] { saved = true; });
    QVERIFY2(saved, qPrintable(held.texts().join('|')));
    // The question came first for a replaced file; a deleted one has nothing to write over.
    if (!deleted) QVERIFY(held.asked.size() == 1 && (held.asked[0].buttons & ButtonOverwrite));
    QCOMPARE(*store.bytes(kFile, ""), std::string("edited main\n"));
    QCOMPARE(*store.bytes(kFile, ":a"), std::string("alpha"));
    QCOMPARE(*store.bytes(kFile, ":b"), std::string("beta"));
    QVERIFY(!held.session->isModified());
    QVERIFY(!held.session->markPagesOffDisk(nullptr));
}

void tst_Session::aReloadedPageIsRebased_data() {
    QTest::addColumn<QString>("before");    // typed into the main page before the reload
    QTest::addColumn<bool>("mainChanged");  // another program appends to the main stream, or changes :a
    QTest::addColumn<QString>("after");     // typed into the page read again, after the reload
    QTest::addColumn<bool>("offered");
    QTest::newRow("nothing typed") << QString() << true << QString() << false;
    QTest::newRow("typed after") << QString() << true << QStringLiteral("Y") << true;
    QTest::newRow("typed before, given up, typed after") << QStringLiteral("X") << true << QStringLiteral("Y") << true;
    QTest::newRow("typed before, given up, nothing after") << QStringLiteral("X") << true << QString() << false;
    QTest::newRow("typed before, kept, another page read again")
        << QStringLiteral("X") << false << QStringLiteral("Z") << true;
    QTest::newRow("typed before, kept, nothing after") << QStringLiteral("X") << false << QString() << true;
}

void tst_Session::aReloadedPageIsRebased() {
    QFETCH(QString, before);
    QFETCH(bool, mainChanged);
    QFETCH(QString, after);
    QFETCH(bool, offered);
    MemoryStreamStore store;
    // A file of its own for each row: a log a failed row left is no other row's.
    const std::string file = "/memory/" + std::string(QTest::currentDataTag()) + ".txt";
    Fill(store, file);
    const std::string changed = mainChanged ? "" : ":a";
    const std::string fresh = mainChanged ? "main\nmore\n" : "alpha2";
    {
        Held held(store, true);
        QVERIFY(held.session->open(file));
        if (!before.isEmpty()) testing::TypeAt(held.session->page(0), 0, before);
        QCoreApplication::processEvents();
        store.put(file, changed, fresh);
        // What was typed into the page read again is given up, when asked.
        held.answer = [](const MessageRequest&) { return ButtonYes; };
        held.session->reload();
        const bool givenUp = mainChanged && !before.isEmpty();
        QCOMPARE(held.asked.size(), std::size_t(givenUp ? 1 : 0));
        QCOMPARE(held.text(changed), fresh);
        if (!after.isEmpty()) testing::TypeAt(held.session->page(held.pageOf(changed)), 0, after);
        // The editor reports an edit once the event loop turns.
        QCoreApplication::processEvents();
        // As a crash after the log reached the disk leaves it.
        held.session->editLog()->sync();
        QVERIFY2(held.keepingFailed.isEmpty(), qPrintable(held.keepingFailed));
        held.session->editLog()->abandon();
    }
    Held next(store, true);
    next.answer = [](const MessageRequest& r) { return r.buttons & ButtonRestore ? ButtonRestore : ButtonOk; };
    QVERIFY(next.session->open(file));
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QCOMPARE(!next.asked.empty(), offered);
    if (!offered) {
        QVERIFY(!next.session->isModified());
        return;
    }
    // Exactly the bytes last seen: the reloaded base and what was typed over it.
    QCOMPARE(next.text(changed), after.toStdString() + fresh);
    if (!mainChanged) QCOMPARE(next.text(""), before.toStdString() + "main\n");
    if (mainChanged) QCOMPARE(next.text(":a"), std::string("alpha"));
    QVERIFY(next.session->isModified());
    next.session->editLog()->discard();
}

QTEST_MAIN(tst_Session)
#include "tst_session.moc"
