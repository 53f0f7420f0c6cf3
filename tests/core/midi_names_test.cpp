// Maker and model names: the compiled tables against the files they are made from, and how a
// recognised message finds its model's name.
#include "dump_fixtures.h"

#include "dump/Recognise.h"
#include "under_wine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kavrel::dump;
using namespace dumptest;

namespace {

// The rows of a tab-separated file after its header line, or none when it cannot be read.
std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
    std::string path = std::string(KAVREL_SOURCE_DIR) + "/data/midi-ids/" + name;
#if defined(_WIN32)
    if (kavrel::testing::UnderWine())
        path = "Z:" + path; // Wine's drive for the Unix root
#endif
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::istringstream fields(line);
        for (std::string col; std::getline(fields, col, '\t');)
            cols.push_back(col);
        if (cols.size() >= 3)
            rows.push_back(cols);
    }
    return rows;
}

} // namespace

TEST(MidiNames, EveryManufacturerOfTheFileHasItsName) {
    const auto rows = ReadTable("manufacturers.tsv");
    ASSERT_GT(rows.size(), 700u) << "the table file was not found";
    for (const auto& row : rows) {
        const Bytes id = Hex(row[0]);
        EXPECT_EQ(MakerName(id.data(), id.size()), row[1]) << row[0];
    }
    // IDs outside the list have no name, and their messages keep the hex.
    const Bytes unlisted = Hex("00 12 34");
    EXPECT_EQ(MakerName(unlisted.data(), unlisted.size()), "");
    const Recognition r = Recognise(Hex("F0 00 12 34 00 10 11 01 02 03 04 76 F7").data(), 13, true);
    EXPECT_EQ(MakerText(r), "00 12 34");
    EXPECT_EQ(MakerIdText(r), "00 12 34");
}

TEST(MidiNames, EveryModelOfTheFileHasItsName) {
    const auto rows = ReadTable("models.tsv");
    ASSERT_GT(rows.size(), 400u) << "the table file was not found";
    for (const auto& row : rows) {
        const Bytes maker = Hex(row[0]);
        const Bytes model = Hex(row[1]);
        EXPECT_EQ(ModelName(maker.data(), maker.size(), model.data(), model.size()), row[2])
            << row[0] << " " << row[1];
    }
    // The same bytes under another maker, or one byte more, are another model.
    const Bytes roland = Hex("41"), korg = Hex("42"), jv1080 = Hex("6A"), longer = Hex("00 00 6A");
    EXPECT_NE(ModelName(roland.data(), 1, jv1080.data(), 1), "");
    EXPECT_EQ(ModelName(korg.data(), 1, jv1080.data(), 1), "");
    EXPECT_EQ(ModelName(roland.data(), 1, longer.data(), 3), "");
}

TEST(MidiNames, RecognisedMessagesFindTheirModel) {
    struct Case {
        const char* hex;
        const char* convention;
        const char* text;  // the plain inspect line
        const char* label; // the table cell, beside the maker's
    } cases[] = {
        {"F0 41 10 00 00 00 0E 12 18 00 02 03 64 7F F7", "roland", "00 00 00 0E (Roland JD-Xi)",
         "JD-Xi"},
        {"F0 41 10 6A 12 01 00 00 28 06 51 F7", "roland",
         "6A (Roland JV-1080 / Roland XP-50 / Roland JV-2080 and 5 more)", "JV-1080 (+7)"},
        // Beside its maker's name a model keeps only a brand of its own.
        {"F0 41 10 00 00 00 01 12 01 02 03 7A F7", "roland", "00 00 00 01 (Boss ME-80)",
         "Boss ME-80"},
        // XG: the byte after the device number is the model.
        {"F0 43 00 4C 00 01 00 00 00 7F 00 F7", "yamaha-xg",
         "4C (Yamaha MU80 / Yamaha MU50 / "
         "Yamaha QS300 and 223 more)",
         "MU80 (+225)"},
        // reface: the model byte is listed after the group 7F 1C.
        {"F0 43 00 7F 1C 00 04 05 0E 0F 00 5E F7", "yamaha-reface", "05 (Yamaha reface DX)",
         "reface DX"},
        // A classic bulk dump's byte there is its data format, not a model, though 4C is one.
        {"F0 43 00 4C 00 02 01 02 7D F7", "yamaha-bulk", "4C", "4C"},
        // A model the list does not know keeps its hex.
        {"F0 42 30 28 4C 01 0F 03 0A 01 0E 0E 39 F7", "korg-wavestation", "28", "28"},
    };
    for (const Case& c : cases) {
        const Bytes m = Hex(c.hex);
        const Recognition r = Recognise(m.data(), m.size(), true);
        ASSERT_EQ(r.status, Status::Ok) << c.hex;
        EXPECT_EQ(r.convention, c.convention) << c.hex;
        EXPECT_EQ(ModelTextWithName(r), c.text) << c.hex;
        EXPECT_EQ(ModelLabel(r), c.label) << c.hex;
    }
}

TEST(MidiNames, ShortNamesCountWhatTheyLeaveOut) {
    struct Case {
        const char* name;
        std::size_t shown;
        const char* text;
    } cases[] = {
        {"Roland GM-70", 1, "Roland GM-70"},
        {"Roland A-50 / Roland A-80", 1, "Roland A-50 and 1 more"},
        {"Roland A-50 / Roland A-80", 3, "Roland A-50 / Roland A-80"},
        {"A / B / C / D", 3, "A / B / C and 1 more"},
        {"A / B / (+9 more)", 1, "A and 10 more"},
        {"A / B / (+9 more)", 3, "A / B and 9 more"},
        {"A / (+x more)", 3, "A / (+x more)"}, // not a count
        {"", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortModelName(c.name, c.shown), c.text) << c.name;
}
