// A long line edited in place is laid out and wrapped as the same bytes are
// when a page is given them afresh: the component keeps what an edit did
// not change, and what it keeps must be what a whole layout would give.
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/page_editor.h"

using quorvent::app::TMemo;

namespace {

// A long line with what changes widths: bytes of two and three, a control
// character, bytes that are no UTF-8, spaces to wrap at, and tabs if asked
// (the width of what follows a tab does not move with an edit before it).
std::string LongLine(bool tabs) {
    std::string line;
    for (int i = 0; line.size() < 20000; ++i) {
        line += "{\"key\":" + std::to_string(i) + ",\"v\":\"abc";
        if (tabs && i % 97 == 0) line += "\t";
        if (i % 89 == 0) line += "\xe3\x81\x82\xc3\xa9";
        if (i % 211 == 0) line += "\x01";
        if (i % 307 == 0) line += "\xff";
        if (i % 13 == 0) line += " ";
        line += "\"},";
    }
    return line;
}

struct Page {
    TMemo memo;
    explicit Page(int wrap) {
        memo.resize(700, 400);
        memo.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        memo.SendScintilla(QsciScintillaBase::SCI_SETWRAPMODE, wrap);
        memo.show();
    }
    long send(unsigned int message, unsigned long w = 0, long l = 0) { return memo.SendScintilla(message, w, l); }
    // The component wraps once it has been shown at its width, and again
    // when its scroll bar comes: until its count of sublines holds.
    bool settle() {
        if (send(QsciScintillaBase::SCI_GETWRAPMODE) == QsciScintillaBase::SC_WRAP_NONE) return true;
        long before = -1;
        for (int tries = 0; tries < 100; ++tries) {
            QTest::qWait(20);
            const long now = send(QsciScintillaBase::SCI_WRAPCOUNT, 0);
            if (now > 100 && now == before) return true;
            before = now;
        }
        return false;
    }
    // Where a place is drawn, the view at the line's start.
    std::pair<long, long> point(long position) {
        return {send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, position),
                send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, position)};
    }
};

}  // namespace

class tst_LongLines : public QObject {
    Q_OBJECT
private slots:
    void editsLaidOutAsAfresh_data();
    void editsLaidOutAsAfresh();
};

void tst_LongLines::editsLaidOutAsAfresh_data() {
    QTest::addColumn<int>("wrap");
    QTest::addColumn<bool>("tabs");
    for (const bool tabs : {false, true}) {
        const char* const with = tabs ? ", tabs" : "";
        QTest::addRow("no wrap%s", with) << int(QsciScintillaBase::SC_WRAP_NONE) << tabs;
        QTest::addRow("word wrap%s", with) << int(QsciScintillaBase::SC_WRAP_WORD) << tabs;
        QTest::addRow("character wrap%s", with) << int(QsciScintillaBase::SC_WRAP_CHAR) << tabs;
    }
}

void tst_LongLines::editsLaidOutAsAfresh() {
    QFETCH(int, wrap);
    QFETCH(bool, tabs);
    Page edited(wrap);
    edited.memo.loadBytes(LongLine(tabs));
    QVERIFY(edited.settle());
    const long length = edited.send(QsciScintillaBase::SCI_GETLENGTH);
    // Each edit: where, how many bytes go, what comes in.
    const struct {
        long at;
        long removed;
        const char* inserted;
    } edits[] = {
        {0, 0, "\xe3\x81\x82\xe3\x81\x82 "},  // at the start
        {length, 0, "x"},                     // typed at the end
        {length + 8, 0, "yz"},                // and again
        {length / 2, 0, "w"},                 // in the middle: what follows moves
        {length / 2, 1, ""},                  // and back
        {1000, 0, tabs ? "\t" : "t"},         // a tab, whose width depends on where it starts
        {5000, 3, "\xe3\x81"},                // the first two bytes of a character...
        {5002, 0, "\x82"},                    // ...and its last
        {length / 3, 40, ""},                 // a run removed
    };
    for (const auto& edit : edits) {
        edited.memo.repaint();
        edited.send(QsciScintillaBase::SCI_SETTARGETSTART, static_cast<unsigned long>(edit.at));
        edited.send(QsciScintillaBase::SCI_SETTARGETEND, static_cast<unsigned long>(edit.at + edit.removed));
        edited.memo.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, std::strlen(edit.inserted), edit.inserted);
        edited.send(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(edit.at));
        edited.memo.repaint();
    }
    edited.send(QsciScintillaBase::SCI_GOTOPOS, 0);
    edited.memo.repaint();
    QVERIFY(edited.settle());

    Page afresh(wrap);
    afresh.memo.loadBytes(edited.memo.documentBytes());
    afresh.memo.repaint();
    QVERIFY(afresh.settle());
    const long now = edited.send(QsciScintillaBase::SCI_GETLENGTH);
    QCOMPARE(afresh.send(QsciScintillaBase::SCI_GETLENGTH), now);
    QCOMPARE(edited.send(QsciScintillaBase::SCI_WRAPCOUNT, 0), afresh.send(QsciScintillaBase::SCI_WRAPCOUNT, 0));
    // Every 997th place and the end, each at a character's start.
    std::vector<long> places;
    for (long at = 1; at < now; at += 997)
        places.push_back(edited.send(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(at - 1)));
    places.push_back(now);
    // Widths come in 64ths of a pixel, which the component's single-precision
    // positions hold exactly up to 2^18 pixels: the line stays below that, so
    // that what is kept and what is laid out afresh add up to the same.
    QVERIFY(afresh.point(now).first < (1L << 18));
    for (const long position : places) QCOMPARE(edited.point(position), afresh.point(position));
}

QTEST_MAIN(tst_LongLines)
#include "tst_long_lines.moc"
