// "Learn a rule…" in the dump window: the search on the open file, and "Use", which adds the
// rule to the user's rules file and checks the file again.
#include "dump/RuleFile.h"
#include "dump_window_fixture.h"
#include "dumpwin/LearnDialog.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using kavrel::dumpwin::DumpWindow;
using kavrel::dumpwin::LearnDialog;

// The bank of a maker no rule knows (message 10 bad) after a Roland message the table
// checks.
dumptest::Bytes UnknownBank() {
    // The Roland message carries a valid checksum: 40 + 00 + 7F + 00 is BF hex, 191, which leaves
    // 63 modulo 128, and 128 - 63 = 65 = 41 hex, the byte before F7.
    dumptest::Bytes bank = dumptest::Hex("F0 41 10 42 12 40 00 7F 00 41 F7");
    const dumptest::Bytes unknown = dumptest::UnknownMakerBank();
    bank.insert(bank.end(), unknown.begin(), unknown.end());
    return bank;
}

// Points the user's configuration at the test's own directory, so that "Use" writes its rule there
// and not into the real rules file of whoever runs the tests.
class LearnDialogTest : public kavrel::testing::DumpWindowFixture {
protected:
    void SetUp() override {
        DumpWindowFixture::SetUp();
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        // Must follow the change of XDG_CONFIG_HOME, or the rules would be read from the real
        // configuration.
        kavrel::dumpwin::LoadUserRules();
    }
    void TearDown() override {
        qputenv("XDG_CONFIG_HOME", saved_);
        // The rules belong to no window, so without this they would carry over into later tests.
        kavrel::dump::UseUserRules(nullptr);
        DumpWindowFixture::TearDown();
    }
    DumpWindow* Open(const dumptest::Bytes& bytes) {
        OpenDumpFile(Write(QStringLiteral("bank.syx"), bytes));
        return Loaded();
    }
    // Runs the search to its end, so callers can read the candidates at once. Null means the
    // action is missing or disabled, no dialog opened, or the wait ran out.
    LearnDialog* Learn(DumpWindow* d) {
        QAction* act = Action(d, "actLearnRule");
        if (act == nullptr || !act->isEnabled())
            return nullptr;
        act->trigger();
        auto* dialog = d->findChild<LearnDialog*>();
        if (dialog == nullptr || !WaitFor([dialog] { return dialog->Done(); }))
            return nullptr;
        return dialog;
    }
    QByteArray saved_;
};

TEST_F(LearnDialogTest, ShowsTheRuleWithItsEvidenceAndUseChecksTheFileAgain) {
    DumpWindow* d = Open(UnknownBank());
    ASSERT_NE(d, nullptr);
    // The Roland message is not among the 36, and the bad message still is: without a rule it
    // can't be told from the others.
    EXPECT_EQ(d->CurrentDocument()->summary.unknown, 36u);
    LearnDialog* dialog = Learn(d);
    ASSERT_NE(dialog, nullptr);
    QTreeWidget* list = dialog->Candidates();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = list->topLevelItem(0);
    EXPECT_EQ(item->text(0),
              QStringLiteral("61 05 10 c:02 00 minus 6 min 49 maker-61-05-10-02-00"));
    EXPECT_EQ(item->text(1), QStringLiteral("35 of 36"));
    // Only the power of ten is held, so 1e-7 and 3.2e-7 both pass.
    EXPECT_TRUE(item->text(2).startsWith(QStringLiteral("1e-7")) ||
                item->text(2).contains(QStringLiteral("e-7")))
        << item->text(2).toStdString();
    EXPECT_EQ(item->text(3), QStringLiteral("message 11")); // the Roland message is first
    EXPECT_TRUE(dialog->Note()->text().startsWith(QStringLiteral("1 rule found")));
    ASSERT_TRUE(dialog->UseButton()->isEnabled());

    dialog->UseButton()->click();
    // The rule is in the user's file, and the window checks the file with it at once.
    QFile rules(kavrel::dumpwin::UserRulesPath());
    ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
    // The leading newline makes sure the rule starts a line of its own.
    EXPECT_TRUE(rules.readAll().contains("\n61 05 10 c:02 00 minus 6 min 49 "));
    // The click starts a new check, so the document is fetched afresh on each poll and may be null
    // or incomplete until the load ends.
    ASSERT_TRUE(WaitFor([d] {
        const auto* doc = d->CurrentDocument();
        return !d->Loading() && doc != nullptr && doc->complete && doc->summary.unknown == 0;
    }));
    // The 35 messages that fit the rule plus the Roland one.
    EXPECT_EQ(d->CurrentDocument()->summary.ok, 36u);
    EXPECT_EQ(d->CurrentDocument()->summary.bad, 1u);
    // Rows count from 0: message 10 of the bank is message 11 of the file, hence row 10.
    EXPECT_EQ(StatusCell(d, 10), QStringLiteral("bad"));
    EXPECT_FALSE(dialog->UseButton()->isEnabled());
    EXPECT_FALSE(Action(d, "actLearnRule")->isEnabled()); // nothing unknown is left
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(LearnDialogTest, OnlyForAFileWithUnknownMessages) {
    DumpWindow* d = Open(dumptest::Hex("F0 41 10 42 12 40 00 7F 00 41 F7"));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(Action(d, "actLearnRule")->isEnabled());
}

TEST_F(LearnDialogTest, AFileOfTooFewMessagesSaysWhyNoRuleFits) {
    // Two unknown messages are enough to enable the action, but not to support a rule.
    DumpWindow* d = Open(dumptest::Hex("F0 21 01 02 03 04 05 06 F7 F0 21 01 02 03 04 05 07 F7"));
    ASSERT_NE(d, nullptr);
    LearnDialog* dialog = Learn(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Candidates()->topLevelItemCount(), 0);
    EXPECT_TRUE(dialog->Note()->text().startsWith(QStringLiteral("No rule fits")));
    EXPECT_FALSE(dialog->UseButton()->isEnabled());
}

TEST_F(LearnDialogTest, ARulesFileLineThatDoesNotParseIsNamedWithItsLineAndColumn) {
    // QFile creates the file but not its directories.
    QDir().mkpath(dir.filePath(QStringLiteral("config/kavrel")));
    QFile rules(kavrel::dumpwin::UserRulesPath());
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write("# mine\n61 05 summ 6 any x\n");
    rules.close();
    // SetUp loaded the rules before this file existed, so they are loaded again here.
    const QString fault = kavrel::dumpwin::LoadUserRules();
    EXPECT_EQ(fault, kavrel::dumpwin::UserRulesPath() +
                         QStringLiteral(":2:7: 'summ' is neither a header word nor a formula"));
    DumpWindow* d = Open(UnknownBank());
    ASSERT_NE(d, nullptr);
    LearnDialog* dialog = Learn(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(
        dialog->Note()->text().endsWith(QStringLiteral("Your rules file was not read: ") + fault))
        << dialog->Note()->text().toStdString();
}

} // namespace
