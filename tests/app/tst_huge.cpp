// A text page past 2 GiB, where the component's positions no longer fit 32
// bits: a key typed beyond that line and a save keep every byte. On a tmpfs
// of its own, so the test needs root and memory for the file twice over;
// it is skipped with its reason where the machine has neither.
#include <QApplication>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Unit1.h"
#include "app/page_editor.h"
#include "app_test_support.h"
#include "platform/memory.h"
#include "platform/streams.h"
#include "scripted_dialogs.h"

using namespace quorvent;
using namespace quorvent::app;
using namespace quorvent::app::testing;

namespace {

// Past 2 GiB by enough that the edit lies well beyond it, and not a
// multiple of any block: the last block is a short one.
constexpr std::uint64_t kSize = (std::uint64_t{2} << 30) + (std::uint64_t{24} << 20) + 7;
// Where the key goes: beyond 2^31, inside a line.
constexpr std::uint64_t kEditAt = (std::uint64_t{2} << 30) + (std::uint64_t{5} << 20) + 13;

// The file's byte at offset: numbered lines of varying length with LF and
// CR LF, bytes that are no UTF-8 and a zero byte now and then, so that a
// byte moved, dropped or converted anywhere shows.
char ByteAt(std::uint64_t offset) {
    const std::uint64_t line = offset / 97;
    const std::uint64_t column = offset % 97;
    if (column == 96) return '\n';
    if (column == 95) return line % 3 == 0 ? '\r' : 'z';
    if (line % 1001 == 7 && column == 40) return '\xff';
    if (line % 4099 == 11 && column == 41) return '\0';
    if (column < 12) return static_cast<char>('0' + (line >> (column * 3) & 7));
    return static_cast<char>('a' + (offset * 7 + line) % 26);
}

void Fill(std::string& block, std::uint64_t from) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = ByteAt(from + i);
}

bool WriteFile(const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::string block(std::size_t{8} << 20, '\0');
    bool ok = true;
    for (std::uint64_t at = 0; ok && at < kSize; at += block.size()) {
        block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), kSize - at)));
        Fill(block, at);
        ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    }
    return std::fclose(out) == 0 && ok;
}

// The first offset where the file on disk differs from the bytes with
// inserted put in at kEditAt, or -1 when it holds them exactly.
long long FirstDifference(const std::string& path, const std::string& inserted) {
    std::uint64_t at = 0;
    long long differs = -1;
    std::string expected;
    const platform::Status read =
        platform::ReadStreamInBlocks(path, std::string(), platform::kNoReadLimit, [&](std::string_view block) {
            for (std::size_t i = 0; i < block.size(); ++i, ++at) {
                char want = 0;
                if (at < kEditAt)
                    want = ByteAt(at);
                else if (at < kEditAt + inserted.size())
                    want = inserted[static_cast<std::size_t>(at - kEditAt)];
                else
                    want = ByteAt(at - inserted.size());
                if (block[i] != want) {
                    differs = static_cast<long long>(at);
                    return false;
                }
            }
            return true;
        });
    if (!read) return 0;
    if (differs < 0 && at != kSize + inserted.size()) return static_cast<long long>(at);
    return differs;
}

}  // namespace

class tst_Huge : public QObject {
    Q_OBJECT
private slots:
    void editAndSavePast2GiB();
};

void tst_Huge::editAndSavePast2GiB() {
    if (sizeof(long) < 8) QSKIP("the component's positions are 32 bits wide here");
    if (::geteuid() != 0) QSKIP("a tmpfs of the test's own needs root");
    const platform::ErrorOr<std::uint64_t> free = platform::AvailableMemory();
    QVERIFY(free.ok());
    // The file on tmpfs, the page, the component's line index and the
    // save's checks beside them.
    const std::uint64_t needed = kSize * 5 / 2 + (std::uint64_t{512} << 20);
    if (*free < needed)
        QSKIP(qPrintable(
            QStringLiteral("the machine has %1 MiB free, the test needs %2 MiB").arg(*free >> 20).arg(needed >> 20)));

    char folder[] = "/tmp/quorvent-huge-XXXXXX";
    QVERIFY(::mkdtemp(folder) != nullptr);
    const std::string options = "size=" + std::to_string(kSize + (std::uint64_t{64} << 20));
    QVERIFY2(::mount("tmpfs", folder, "tmpfs", 0, options.c_str()) == 0, std::strerror(errno));
    const auto unmount = qScopeGuard([&] {
        ::umount2(folder, MNT_DETACH);
        ::rmdir(folder);
    });
    const std::string path = std::string(folder) + "/huge.txt";
    QVERIFY(WriteFile(path));

    ScriptedDialogs dialogs;
    TForm1 form(std::nullopt);
    QVERIFY(Activate(form));
    QVERIFY(form.OpenDocument(path));
    QVERIFY(QTest::qWaitFor([&] { return !form.busy(); }, 300000));
    QVERIFY2(dialogs.messages.empty(), dialogs.messages.empty() ? "" : qPrintable(dialogs.messages[0].request.text));
    TMemo* page = form.page(0);
    QCOMPARE(page->byteLength(), static_cast<std::size_t>(kSize));
    QVERIFY(!page->isReadOnly());

    // The key goes where the caret is, beyond what 32 bits hold; the page
    // reports it there, at its whole length.
    std::vector<PageEdit> edits;
    connect(page, &TMemo::edited, this, [&](const PageEdit& edit) { edits.push_back(edit); });
    page->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(kEditAt));
    page->setFocus();
    TypeKeys(page, QStringLiteral("あ"));
    QCOMPARE(edits.size(), std::size_t(1));
    QCOMPARE(edits[0].position, static_cast<std::size_t>(kEditAt));
    QCOMPARE(edits[0].length, std::size_t(3));
    QVERIFY(edits[0].insert);
    QVERIFY(page->isModified());
    QCOMPARE(page->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), static_cast<long>(kEditAt + 3));

    const bool saved = form.SaveDocument();
    QVERIFY(saved || form.busy());
    QVERIFY(QTest::qWaitFor([&] { return !form.busy(); }, 300000));
    QVERIFY2(dialogs.messages.empty(), dialogs.messages.empty() ? "" : qPrintable(dialogs.messages[0].request.text));
    QVERIFY(!page->isModified());
    QCOMPARE(FirstDifference(path, "\xe3\x81\x82"), -1LL);
}

QTEST_MAIN(tst_Huge)
#include "tst_huge.moc"
