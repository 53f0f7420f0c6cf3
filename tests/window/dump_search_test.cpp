// Finding bytes and text across a dump's messages: the patterns, the search itself, and the
// window's find bar through its keys.
#include "dump_window_fixture.h"
#include "dumpwin/HexView.h"
#include "dumpwin/Search.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using dumptest::Bytes;
using dumptest::Hex;
using kavrel::dumpwin::Document;
using kavrel::dumpwin::DumpWindow;
using kavrel::dumpwin::Find;
using kavrel::dumpwin::HexPattern;
using kavrel::dumpwin::TextPattern;

// A document of the messages, as a load would make it.
std::shared_ptr<Document> DocumentOf(const std::vector<const char*>& messages) {
    auto doc = std::make_shared<Document>();
    std::vector<std::vector<std::uint8_t>> all;
    for (const char* m : messages)
        all.push_back(Hex(m));
    // The messages keep their list order, so the record numbers in the search cases are positions
    // in this list, counted from 0.
    doc->Add(0, all);
    return doc;
}

TEST(DumpSearch, PatternsTakeHexWithWildcardsOrText) {
    struct Case {
        const char* text;
        bool ok;
        // Stays empty for a text that must be refused, since the loop leaves such a case before it
        // compares bytes.
        std::vector<int> bytes; // -1 for ??
    };
    const Case cases[] = {
        {"F0 41 ?? 12", true, {0xF0, 0x41, -1, 0x12}},
        {"f04110", true, {0xF0, 0x41, 0x10}},
        {"0xF0, 0x41", true, {0xF0, 0x41}},
        {"$F0 $41", true, {0xF0, 0x41}},
        {"F0 4", false, {}},
        {"?? ??", false, {}}, // nothing but wildcards would match every byte
        {"", false, {}},
        {"Roland", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string problem;
        const auto p = HexPattern(c.text, &problem);
        // Past this check an empty p can only be a refusal the case expects, and a refusal has to
        // give its reason in problem.
        ASSERT_EQ(p.has_value(), c.ok) << problem;
        if (!p) {
            EXPECT_FALSE(problem.empty());
            continue;
        }
        // Stops the test on a wrong length, because the loop below indexes mask and value by the
        // expected positions and would read past a shorter pattern.
        ASSERT_EQ(p->size(), c.bytes.size());
        for (std::size_t k = 0; k < c.bytes.size(); ++k) {
            EXPECT_EQ(p->mask[k], c.bytes[k] < 0 ? 0 : 0xFF) << k;
            if (c.bytes[k] >= 0) {
                EXPECT_EQ(p->value[k], c.bytes[k]) << k;
            }
        }
    }
    EXPECT_TRUE(TextPattern("Piano 1"));
    EXPECT_FALSE(TextPattern(""));
    EXPECT_FALSE(TextPattern("\xC3\xA9")); // the ASCII column shows no such character
}

// Where each search lands from where it starts; none reaches across two messages.
TEST(DumpSearch, MatchesStayInsideOneMessageAndGoRoundOnce) {
    const auto doc = DocumentOf(
        {"F0 41 10 42 12 F7", "F0 7E 7F 06 01 F7", "F0 41 10 16 12 F7", "F0 43 50 69 61 6E 6F F7"});
    struct Case {
        const char* name;
        bool text;
        const char* pattern;
        // Where the search starts. Going on forward means starting one byte past the last hit, as
        // from 0,2 after the hit at 0,1. Going backward starts on the hit itself, which is not
        // found again while another exists: from 2,1 the answer is 0,1.
        std::size_t record, at;
        bool forward;
        bool found;
        // Read only when found is true; the zeros in the other cases are filler.
        std::size_t foundRecord, foundAt;
    };
    const Case cases[] = {
        {"first match", false, "41 10 ?? 12", 0, 0, true, true, 0, 1},
        {"the next after it", false, "41 10 ?? 12", 0, 2, true, true, 2, 1},
        {"round past the end to the first", false, "41 10 ?? 12", 2, 2, true, true, 0, 1},
        {"backward", false, "41 10 ?? 12", 2, 1, false, true, 0, 1},
        {"backward round past the start", false, "41 10 ?? 12", 0, 1, false, true, 2, 1},
        {"F7 then F0 spans two messages", false, "F7 F0", 0, 0, true, false, 0, 0},
        {"a wildcard first", false, "?? 7F 06", 0, 0, true, true, 1, 1},
        {"a single match is found again from itself", false, "7E 7F", 1, 2, true, true, 1, 1},
        {"text in either case", true, "PIANO", 0, 0, true, true, 3, 2},
        {"text that is not there", true, "organ", 0, 0, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = c.text ? TextPattern(c.pattern) : HexPattern(c.pattern);
        ASSERT_TRUE(p);
        const auto m = Find(*doc, *p, c.record, c.at, c.forward);
        ASSERT_EQ(m.has_value(), c.found);
        if (!m)
            continue;
        EXPECT_EQ(m->record, c.foundRecord);
        EXPECT_EQ(m->at, c.foundAt);
        EXPECT_EQ(m->size, p->size());
    }
}

class DumpFindTest : public kavrel::testing::DumpWindowFixture {};

// The steps depend on their order: F3 goes on from the selection the step before left, so moving
// or dropping one changes the rows expected after it.
TEST_F(DumpFindTest, CtrlFFindsAndF3GoesOnSelectingTheBytes) {
    // The four messages are run together into one file and come back as rows 0 to 3. Rows 0 and 2
    // are identical, so only the row number tells their hits apart.
    Bytes all;
    for (const char* m : {"F0 41 10 42 12 40 00 7F 00 41 F7", "F0 7E 7F 06 01 F7",
                          "F0 41 10 42 12 40 00 7F 00 41 F7", "F0 43 50 69 61 6E 6F F7"}) {
        const Bytes b = Hex(m);
        all.insert(all.end(), b.begin(), b.end());
    }
    OpenDumpFile(Write(QStringLiteral("bank.syx"), all));
    DumpWindow* d = Loaded();
    ASSERT_NE(d, nullptr);
    d->Table()->setFocus();
    QTest::keyClick(d->Table(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(d->FindText()->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), d->FindText());
    QTest::keyClicks(d->FindText(), QStringLiteral("42 12 ?? 00"));
    QTest::keyClick(d->FindText(), Qt::Key_Return);
    // Reads the window afresh at each call: the current row, the first selected byte and the
    // number of bytes selected.
    auto where = [&] {
        return std::make_tuple(d->Table()->currentIndex().row(), d->HexView()->SelectionStart(),
                               d->HexView()->SelectionCount());
    };
    // In row 0 the bytes 42 12 40 00 start at byte 3, with 40 under the wildcard.
    EXPECT_EQ(where(), std::make_tuple(0, std::size_t{3}, std::size_t{4}));
    QTest::keyClick(d->FindText(), Qt::Key_F3);
    EXPECT_EQ(where(), std::make_tuple(2, std::size_t{3}, std::size_t{4}));
    QTest::keyClick(d->FindText(), Qt::Key_F3); // round to the first
    EXPECT_EQ(where(), std::make_tuple(0, std::size_t{3}, std::size_t{4}));
    EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("lFindNote"))
                    ->text()
                    .contains(QStringLiteral("again")));
    QTest::keyClick(d->FindText(), Qt::Key_F3, Qt::ShiftModifier); // back round to the last
    EXPECT_EQ(where(), std::make_tuple(2, std::size_t{3}, std::size_t{4}));

    // Text, either case, in the ASCII column.
    d->FindMode()->setCurrentIndex(1);
    // Typing replaces selected text; without this the word would be added to the hex pattern still
    // in the field.
    d->FindText()->selectAll();
    QTest::keyClicks(d->FindText(), QStringLiteral("PIAN"));
    QTest::keyClick(d->FindText(), Qt::Key_Return);
    EXPECT_EQ(where(), std::make_tuple(3, std::size_t{2}, std::size_t{4}));

    // Not there, and no hex: the bar says so and the selection stays.
    d->FindText()->selectAll();
    QTest::keyClicks(d->FindText(), QStringLiteral("organ"));
    QTest::keyClick(d->FindText(), Qt::Key_Return);
    EXPECT_EQ(where(), std::make_tuple(3, std::size_t{2}, std::size_t{4}));
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lFindNote"))->text(),
              QStringLiteral("Not found."));
    // Back in hex mode "organ" is still in the field and is no hex, so the note must not be blank
    // even though Return was not pressed.
    d->FindMode()->setCurrentIndex(0);
    EXPECT_FALSE(d->findChild<QLabel*>(QStringLiteral("lFindNote"))->text().isEmpty());

    // Esc closes the bar and gives the table the focus back.
    QTest::keyClick(d->FindText(), Qt::Key_Escape);
    EXPECT_FALSE(d->FindText()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), d->Table());
}

} // namespace
