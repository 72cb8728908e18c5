/*
 * Tests the INI document model and the manager that loads and saves settings files, either as
 * plain CP949 text or as a marker line followed by one base64 line of SEED cipher text.
 * Parameterized tables pin down how lines build into sections and render back, how reads and
 * writes match names, and which values are refused before anything is saved. Further tables cover
 * how each file form, each damaged cipher and each file that holds no settings text is loaded or
 * rejected. An oracle cipher from the test support builds and checks cipher text with a fixed key.
 * The IniFiles fixture gives each test a temporary folder, and every failed load shown here still
 * leaves an empty document behind.
 */
#include "CipherOracle.h"
#include "TestSupport.h"
#include "uBaseUtil.h"
#include "uIniManager.h"
#include "uTextFile.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace corvane;
using corvane::test::OracleBase64Decode;
using corvane::test::OracleBase64Encode;
using corvane::test::OracleSeedDecryptText;
using corvane::test::OracleSeedEncryptText;
using corvane::test::TempProgramFolder;

namespace {

using Lines = std::vector<std::string>;

// The key the oracle uses for every enciphered case; the files the manager writes must decipher
// with it, and the SaveEncrypted test compares the manager's cipher line with the oracle's.
const std::string kFixedKey = "Qw7RbTnKx3Lc^Vh2pZ#m9GdJ4sYeUov==";
// The exact first-line marker of the enciphered form; the LoadForms table shows that a shorter
// prefix, another letter case or a later position makes the file read as plain.
const std::string kMarker = "#ENC_MYDATA_INI";
// "[A]", "K=한글값" and one empty line, as CP949 text with CR LF.
const std::string kKoreanPlainCp949 = "[A]\r\nK=\xc7\xd1\xb1\xdb\xb0\xaa\r\n\r\n";

// Fixture for tests that touch real files, each under the ini folder of its own temporary program
// folder.
class IniFiles : public ::testing::Test {
protected:
    // Clears the settings key variable before each test, so the environment cannot change what the
    // enciphered cases see; they all expect kFixedKey.
    void SetUp() override { unsetenv("CORVANE_SETTINGS_KEY"); }
    std::string File(const std::string& name = "Test.ini") const { return home.file("ini/" + name); }
    // Loads a file and returns its rendered lines. The result of LoadIniFile goes to existed, and
    // doc is dereferenced even when it is false, which relies on a missing file still producing an
    // empty document.
    Lines LoadRendered(const std::string& file, bool* existed = nullptr) const {
        std::unique_ptr<TIniDocument> doc;
        bool ok = TIniManager().LoadIniFile(doc, file);
        if (existed)
            *existed = ok;
        return doc->RenderLines();
    }

    TempProgramFolder home;
};

// --- building and rendering the document ---

struct BuildCase {
    // Test name shown by gtest; the lambda at the end of each table returns it.
    const char* name;
    // Lines as given to the TIniDocument constructor, without line breaks.
    Lines input;
    // Expected RenderLines output: each section is followed by one empty line, so "[A]","K=V"
    // renders as three lines.
    Lines rendered;
};

class BuildFromLines : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildFromLines, FollowsTheLineRules) {
    const auto& c = GetParam();
    // Builds straight from lines, so no marker, byte order mark or encoding handling applies; that
    // belongs to the manager's load path.
    TIniDocument doc(c.input);
    EXPECT_EQ(doc.RenderLines(), c.rendered);
    // Rendering is a fixed point of building.
    EXPECT_EQ(TIniDocument(doc.RenderLines()).RenderLines(), c.rendered);
}

// A line such as "[B" is kept here as loose text, while the NotSettingsText table shows the file
// loader rejecting the same line, so that check lives in loading, not in building.
INSTANTIATE_TEST_SUITE_P(
    Table, BuildFromLines,
    ::testing::Values(BuildCase{"Empty", {}, {}},
                      BuildCase{"LinesBeforeFirstSectionDropped",
                                {"orphan=1", "#ENC_MYDATA_INI", "[A]", "K=V"},
                                {"[A]", "K=V", ""}},
                      BuildCase{"CommentsAndEmptyLinesSkipped",
                                {"[A]", "; note", "   ;indented=1", "", "   ", "K=V"},
                                {"[A]", "K=V", ""}},
                      BuildCase{"BlanksAroundFirstEqualsTrimmed",
                                {"[A]", "  KEY  =  some value  ", "X= a=b ", "E=", "=v"},
                                {"[A]", "KEY=some value", "X=a=b", "E=", "=v", ""}},
                      BuildCase{"TabsCountAsBlanks", {"\t[A]\t", "\tK\t=\tV\t"}, {"[A]", "K=V", ""}},
                      BuildCase{"SectionNameTrimmed", {"[  NAME  ]", "K=V"}, {"[NAME]", "K=V", ""}},
                      BuildCase{"EmptySectionName", {"[]", "K=V"}, {"[]", "K=V", ""}},
                      BuildCase{"RepeatedSectionIsKeptAsWritten",
                                {"[A]", "K=1", "[B]", "L=2", "[A]", "M=3"},
                                {"[A]", "K=1", "", "[B]", "L=2", "", "[A]", "M=3", ""}},
                      BuildCase{"OtherLetterCaseIsAnotherSection",
                                {"[a]", "K=1", "[A]", "K=2"},
                                {"[a]", "K=1", "", "[A]", "K=2", ""}},
                      BuildCase{"LineWithoutEqualsKept",
                                {"[A]", "loose text", "[B", "K=V"},
                                {"[A]", "loose text", "[B", "K=V", ""}},
                      BuildCase{"SectionWithoutKeys", {"[A]", "[B]", "K=V"}, {"[A]", "", "[B]", "K=V", ""}},
                      BuildCase{"Korean",
                                {"[대리점코드]", "TXNCONNCD = 한글값"},
                                {"[대리점코드]", "TXNCONNCD=한글값", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

// Lookup tries the exact section and key name first and falls back to ignoring case. Among equal
// names the first wins: "KEY" and "SEC" find Key=exact, and Key=second is never read. [Sec] and
// [sec] are two names in SectionNames, while "Sec"/"Other" still reaches [sec] by the fallback.
TEST(IniDocument, ReadStringPrefersExactNamesThenIgnoresCase) {
    const TIniDocument doc(Lines{"[Sec]", "Key=exact", "key=lower", "Key=second", "Blank=", "loose", "[sec]",
                                 "Other=1", "[Empty]"});
    const ReadCase cases[] = {
        {"Sec", "Key", "exact"},    {"Sec", "key", "lower"}, {"Sec", "KEY", "exact"},
        {"sec", "Other", "1"},      {"SEC", "Key", "exact"}, {"Sec", "Blank", ""},
        {"Sec", "Missing", "dflt"}, {"Nope", "Key", "dflt"}, {"Empty", "Key", "dflt"},
        {"Sec", "loose", "dflt"}, // a line without "=" is not a key
    };
    for (const auto& c : cases)
        EXPECT_EQ(doc.ReadString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(doc.SectionNames(), (Lines{"Sec", "sec", "Empty"}));
    EXPECT_TRUE(doc.KeyExists("Sec", "Blank"));
    EXPECT_FALSE(doc.KeyExists("Sec", "loose"));
}

// A section copied by hand: both occurrences are kept; looked up by name they read as one section,
// as they always did.
TEST(IniDocument, RepeatedSectionsReadAsOneAndStayApart) {
    // The two [A] blocks stay separate sections but share one name: K reads "1" from the first, M
    // is found only in the second.
    TIniDocument doc(Lines{"[A]", "K=1", "[B]", "L=2", "[A]", "K=9", "M=3"});
    EXPECT_EQ(doc.ReadString("A", "K"), "1");
    EXPECT_EQ(doc.ReadString("a", "M"), "3");
    // SectionNames lists each name once, while Sections() keeps all three occurrences in file
    // order, so index 2 is the second [A].
    EXPECT_EQ(doc.SectionNames(), (Lines{"A", "B"}));
    ASSERT_EQ(doc.Sections().size(), 3u);
    EXPECT_EQ(TIniDocument::ReadValue(doc.Sections()[2], "K"), "9");
    // M already lives in the second [A], so it is updated there; the new key N is appended to that
    // same last occurrence, right after M=4.
    doc.WriteString("A", "M", "4");
    doc.WriteString("A", "N", "5");
    // AppendSection adds a new occurrence even though [A] exists and returns its index, 3 here,
    // and the index overload of WriteString writes only into that occurrence.
    const size_t copy = doc.AppendSection("A");
    doc.WriteString(copy, "K", "10");
    EXPECT_EQ(doc.RenderLines(),
              (Lines{"[A]", "K=1", "", "[B]", "L=2", "", "[A]", "K=9", "M=4", "N=5", "", "[A]", "K=10", ""}));
}

TEST(IniDocument, WriteStringUpdatesInPlaceAndAppends) {
    TIniDocument doc(Lines{"[A]", "K=1", "L=2"});
    doc.WriteString("A", "K", "changed");
    doc.WriteString("A", "M", "3");
    doc.WriteString("a", "l", "ci"); // finds [A] and L without regard to case
    // A section that exists under no spelling is appended at the end, after an empty line that
    // closes [A].
    doc.WriteString("연동서버", "IP", "10.0.0.1");
    EXPECT_EQ(doc.RenderLines(),
              (Lines{"[A]", "K=changed", "L=ci", "M=3", "", "[연동서버]", "IP=10.0.0.1", ""}));
}

TEST(IniDocument, WriteStringRefusesWhatWouldNotReadBack) {
    // Each input would not read back as written: a line break splits the line, a section
    // containing "\n[X]" would open another section, and a key containing '=' or starting with ';'
    // or '[' would parse as something else. An empty or all-blank key would trim to nothing.
    const std::tuple<const char*, const char*, const char*> bad[] = {
        {"A", "K", "two\r\nlines"}, {"A", "K", "two\nlines"}, {"A", "K", "cr\ronly"},
        {"A\n[X]", "K", "v"},       {"A", "K=1", "v"},        {"A", ";K", "v"},
        {"A", "[K", "v"},           {"A", "", "v"},           {"A", "  ", "v"},
    };
    for (const auto& [s, k, v] : bad) {
        TIniDocument doc;
        EXPECT_THROW(doc.WriteString(s, k, v), std::invalid_argument) << s << "/" << k << "/" << v;
        // The refusal happens before any change, so not even the section is created.
        EXPECT_TRUE(doc.Empty());
    }
}

// What CP949 cannot hold would be stored as '?', and blanks at either end are trimmed on reading:
// such a value would read back as another password than the one given.
struct RefusedCase {
    const char* name;
    std::string section, key, value;
    const char* reason; // a word of the message
};

// Runs CheckSettingValue directly and then a full save, in both forms, against a file that already
// holds [Old].
class RefusedValues : public IniFiles, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedValues, AreRefusedNamingFileSectionAndKeyAndNothingIsWritten) {
    const auto& c = GetParam();
    const std::string old = "[Old]\r\nPASS=kept\r\n\r\n";
    for (bool encipher : {false, true}) {
        WriteFileBytes(File(), old);
        try {
            // The check needs only the target path and the names, with no document, so a caller
            // can validate before writing.
            CheckSettingValue(File(), c.section, c.key, c.value);
            FAIL() << "accepted";
        } catch (const ESettingValue& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(File()), std::string::npos) << message;
            EXPECT_NE(message.find("[" + c.section + "]"), std::string::npos) << message;
            EXPECT_NE(message.find(c.key), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            // Only values longer than two characters are checked for absence, since a very short
            // value could appear inside the file name or reason by chance.
            if (c.value.size() > 2) {
                EXPECT_EQ(message.find(c.value), std::string::npos) << "the value is a secret: " << message;
            }
        }
        auto doc = std::make_unique<TIniDocument>(Lines{"[Old]", "PASS=kept"});
        // The document itself takes these values without complaint, since they contain no line
        // break or leading ';' or '['; the encoding and blank rules are enforced only when saving.
        doc->WriteString(c.section, c.key, c.value);
        EXPECT_THROW(TIniManager().SaveIniFile(doc, File(), encipher), ESettingValue);
        // The old bytes must survive byte for byte, so the save checks everything before it
        // touches the file.
        EXPECT_EQ(ReadFileBytes(File()), old);
    }
}

// Values, section or key containing characters CP949 cannot hold, or bytes that are not valid
// UTF-8, give the CP949 reason; a blank or tab at either end of a value or section name gives the
// blank reason.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedValues,
    ::testing::Values(RefusedCase{"Umlaut", "CorvaneInfo", "PASS", "pässwort", "CP949"},
                      RefusedCase{"Emoji", "CorvaneInfo", "PASS", "pw\xf0\x9f\x94\x91key", "CP949"},
                      RefusedCase{"NotUtf8", "CorvaneInfo", "PASS", "pw\xff", "CP949"},
                      RefusedCase{"LeadingBlank", "MarloDB", "PASS", " secret", "공백"},
                      RefusedCase{"TrailingBlank", "MarloDB", "PASS", "secret ", "공백"},
                      RefusedCase{"TrailingTab", "MarloDB", "ID", "sa\t", "공백"},
                      RefusedCase{"SectionOutsideCp949", "Caf\xc3\xa9", "ID", "sa", "CP949"},
                      RefusedCase{"KeyOutsideCp949", "A", "K\xc3\xa9", "v", "CP949"},
                      RefusedCase{"SectionWithBlankAtTheEnd", "A ", "K", "v", "공백"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingValues, WhatReadsBackUnchangedIsAccepted) {
    // Accepted values include the empty string, '=' and ';' inside a value, blanks and tabs
    // inside, a three-byte UTF-8 character, and text that begins like the marker.
    for (const std::string value : {"", "p@ss=;word", "비번 '1'", "in side\tblank", "\xe4\xb8\x80", "#ENC"})
        EXPECT_NO_THROW(CheckSettingValue("X.ini", "연동서버", "PASS", value)) << value;
}

// Documents written through WriteString read back the same after a save in either form.
TEST_F(IniFiles, RandomDocumentsRoundTripInBothForms) {
    // Fixed seed so every run writes the same 200 documents and a failure can be replayed.
    std::mt19937 rng(20240305);
    // Tokens include the characters that mean something to the parser ('=', ';', '[', ']', '#') so
    // they appear inside names and values.
    const Lines tokens = {"a", "Z9",  "값", "한글",         "=",   ";", "[",
                          "]", "x y", "#",  "\xef\xbd\x9e", "ENC", "_", "-"};
    auto word = [&](size_t maxParts) {
        std::string w;
        size_t parts = 1 + rng() % maxParts;
        for (size_t i = 0; i < parts; ++i)
            w += tokens[rng() % tokens.size()];
        return w;
    };
    for (int round = 0; round < 200; ++round) {
        TIniDocument doc;
        std::vector<std::tuple<std::string, std::string, std::string>> written;
        for (int i = 0, n = static_cast<int>(rng() % 12); i < n; ++i) {
            // The "S" and "K" prefixes keep names from starting with ';' or '[', and the "v"
            // around values keeps blanks off both ends, so every WriteString call here is
            // accepted.
            std::string section = "S" + word(3);
            std::string key =
                "K" + std::string(1, static_cast<char>('a' + rng() % 26)) + (rng() % 2 ? "값" : "");
            // One value in five is empty; keys may repeat, so later writes overwrite and the check
            // compares with doc.ReadString instead of the value that was written.
            std::string value = rng() % 5 ? "v" + word(4) + "v" : "";
            doc.WriteString(section, key, value);
            written.emplace_back(section, key, value);
        }
        for (bool encipher : {false, true}) {
            // SaveIniFile takes ownership of a unique_ptr, so the document is copied and the
            // original stays available for the comparison.
            ASSERT_TRUE(TIniManager().SaveIniFile(std::make_unique<TIniDocument>(doc), File(), encipher));
            std::unique_ptr<TIniDocument> back;
            ASSERT_TRUE(TIniManager().LoadIniFile(back, File()));
            EXPECT_EQ(back->RenderLines(), doc.RenderLines());
            for (const auto& [s, k, v] : written)
                EXPECT_EQ(back->ReadString(s, k), doc.ReadString(s, k));
        }
    }
}

// --- reading files in both forms ---

struct FileCase {
    const char* name;
    std::function<std::string()> bytes;
    Lines rendered;
};

// Produces the base64 cipher line that the marker line precedes, from plain CP949 bytes, using the
// fixed key.
std::string Enciphered(const std::string& plainCp949) {
    return OracleSeedEncryptText(kFixedKey, plainCp949);
}

class LoadForms : public IniFiles, public ::testing::WithParamInterface<FileCase> {};

TEST_P(LoadForms, ReadsPlainAndEncipheredFiles) {
    WriteFileBytes(File(), GetParam().bytes());
    bool existed = false;
    EXPECT_EQ(LoadRendered(File(), &existed), GetParam().rendered);
    EXPECT_TRUE(existed);
}

// Plain files may end lines with CR LF, LF or CR and may lack a final break. Cipher text may
// follow the marker on the same line, after blanks, and a marker with nothing after it is an empty
// document. A UTF-8 byte order mark is skipped before the marker check and lets both UTF-8 and
// CP949 text load.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadForms,
    ::testing::Values(
        FileCase{"PlainCrLf", [] { return kKoreanPlainCp949; }, {"[A]", "K=한글값", ""}},
        FileCase{"PlainLfOnly", [] { return std::string("[A]\nK=V\n"); }, {"[A]", "K=V", ""}},
        FileCase{"PlainCrOnly", [] { return std::string("[A]\rK=V\r"); }, {"[A]", "K=V", ""}},
        FileCase{"PlainWithoutFinalBreak", [] { return std::string("[A]\r\nK=V"); }, {"[A]", "K=V", ""}},
        FileCase{"Empty", [] { return std::string(); }, {}},
        FileCase{"CipherOnSecondLine",
                 [] { return kMarker + "\r\n" + Enciphered(kKoreanPlainCp949) + "\r\n"; },
                 {"[A]", "K=한글값", ""}},
        FileCase{"CipherRightAfterMarker",
                 [] { return kMarker + Enciphered(kKoreanPlainCp949) + "\r\n"; },
                 {"[A]", "K=한글값", ""}},
        FileCase{"CipherAfterMarkerAndBlanks",
                 [] { return kMarker + "  \t" + Enciphered(kKoreanPlainCp949) + "  \r\n"; },
                 {"[A]", "K=한글값", ""}},
        FileCase{"CipherWithoutFinalBreak",
                 [] { return kMarker + "\r\n" + Enciphered(kKoreanPlainCp949); },
                 {"[A]", "K=한글값", ""}},
        FileCase{"MarkerAloneIsEmptyCipherText", [] { return kMarker + "\r\n"; }, {}},
        FileCase{"MarkerAloneWithoutBreak", [] { return kMarker; }, {}},
        FileCase{"EncipheredKoreanSections",
                 [] {
                     // Two sections with non-ASCII names, the second containing an inner blank, to
                     // show names survive deciphering and decoding.
                     return kMarker + "\r\n" +
                            Enciphered(
                                "[\xb4\xeb\xb8\xae\xc1\xa1\xc4\xda\xb5\xe5]\r\nTXNCONNCD=\xc7\xd1\r\n\r\n"
                                "[Marlo \xbc\xad\xb9\xf6]\r\nIP=1.2.3.4\r\n\r\n") +
                            "\r\n";
                 },
                 {"[대리점코드]", "TXNCONNCD=한", "", "[Marlo 서버]", "IP=1.2.3.4", ""}},
        FileCase{"ShortFirstLineIsPlain",
                 [] { return std::string("#ENC_MYDATA\r\n[A]\r\nK=V\r\n"); },
                 {"[A]", "K=V", ""}},
        FileCase{"MarkerInOtherCaseIsPlain",
                 [] { return std::string("#enc_mydata_ini\r\n[A]\r\nK=V\r\n"); },
                 {"[A]", "K=V", ""}},
        FileCase{"PlainAfterUtf8ByteOrderMark",
                 [] { return std::string("\xef\xbb\xbf[A]\r\nK=V\r\n[B]\r\nL=W\r\n"); },
                 {"[A]", "K=V", "", "[B]", "L=W", ""}},
        FileCase{"Utf8TextAfterByteOrderMark",
                 [] { return std::string("\xef\xbb\xbf[A]\r\nK=한글값\r\n"); },
                 {"[A]", "K=한글값", ""}},
        FileCase{"Cp949TextAfterByteOrderMark",
                 [] { return "\xef\xbb\xbf" + kKoreanPlainCp949; },
                 {"[A]", "K=한글값", ""}},
        FileCase{"MarkerAfterByteOrderMark",
                 [] { return "\xef\xbb\xbf" + kMarker + "\r\n" + Enciphered(kKoreanPlainCp949) + "\r\n"; },
                 {"[A]", "K=한글값", ""}},
        FileCase{"MarkerLaterInFileIsPlain",
                 [] { return std::string("[A]\r\n#ENC_MYDATA_INI\r\nK=V\r\n"); },
                 {"[A]", "#ENC_MYDATA_INI", "K=V", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFiles, MissingFileGivesAFreshEmptyDocument) {
    // Starts from a filled document to show that a missing file replaces it with an empty one
    // rather than leaving the old contents.
    std::unique_ptr<TIniDocument> doc = std::make_unique<TIniDocument>(Lines{"[Old]", "K=V"});
    EXPECT_FALSE(TIniManager().LoadIniFile(doc, File("Missing.ini")));
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->Empty());
    // A missing folder is a missing file too.
    EXPECT_FALSE(TIniManager().LoadIniFile(doc, home.file("nofolder/X.ini")));
    EXPECT_TRUE(doc->Empty());
}

TEST_F(IniFiles, ReadIniTextGivesThePlainTextInUtf8) {
    // Plain input has LF breaks and CP949 bytes; the result has CR LF breaks and UTF-8 text.
    WriteFileBytes(File("plain.ini"), "[A]\nK=\xc7\xd1");
    EXPECT_EQ(TIniManager().ReadIniText(File("plain.ini")), "[A]\r\nK=한");
    WriteFileBytes(File("one.ini"), "[A]");
    // A single line without a break comes back with a CR LF added.
    EXPECT_EQ(TIniManager().ReadIniText(File("one.ini")), "[A]\r\n");
    WriteFileBytes(File("enc.ini"), kMarker + "\r\n" + Enciphered(kKoreanPlainCp949) + "\r\n");
    EXPECT_EQ(TIniManager().ReadIniText(File("enc.ini")), "[A]\r\nK=한글값\r\n\r\n");
    WriteFileBytes(File("empty.ini"), "");
    EXPECT_EQ(TIniManager().ReadIniText(File("empty.ini")), "");
    // Unlike LoadIniFile, ReadIniText treats a missing file as an error, and the message carries
    // the path.
    try {
        TIniManager().ReadIniText(File("Missing.ini"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(File("Missing.ini")), std::string::npos) << e.what();
    }
}

// --- writing ---

TIniDocument KoreanDocument() {
    TIniDocument doc;
    doc.WriteString("A", "K", "한글값");
    doc.WriteString("A", "L", "");
    doc.WriteString("대리점코드", "TXNCONNCD", "x");
    return doc;
}
const std::string kKoreanDocumentCp949 = "[A]\r\nK=\xc7\xd1\xb1\xdb\xb0\xaa\r\nL=\r\n\r\n["
                                         "\xb4\xeb\xb8\xae\xc1\xa1\xc4\xda\xb5\xe5]\r\nTXNCONNCD=x\r\n\r\n";

TEST_F(IniFiles, SavePlainWritesCp949WithCrLf) {
    // A 5000-byte file is longer than the new contents, so any leftover tail after the expected
    // bytes would fail the comparison.
    WriteFileBytes(File(), std::string(5000, 'x')); // replaced, not overwritten in place
    EXPECT_TRUE(TIniManager().SavePlain(KoreanDocument(), File()));
    EXPECT_EQ(ReadFileBytes(File()), kKoreanDocumentCp949);
}

TEST_F(IniFiles, SaveEncryptedWritesMarkerAndOneCipherLineThatAnIndependentCipherReads) {
    EXPECT_TRUE(TIniManager().SaveEncrypted(KoreanDocument(), File()));
    const std::string bytes = ReadFileBytes(File());
    const auto lines = SplitLines(bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kMarker);
    // Exactly two lines, each ending in CR LF, with nothing before the marker or after the cipher
    // line.
    EXPECT_EQ(bytes, kMarker + "\r\n" + lines[1] + "\r\n");
    EXPECT_EQ(OracleSeedDecryptText(kFixedKey, lines[1]), kKoreanDocumentCp949);
    // The IV is fixed, so the same plain text always gives the same cipher line and the oracle's
    // output must match it exactly.
    EXPECT_EQ(lines[1], OracleSeedEncryptText(kFixedKey, kKoreanDocumentCp949)); // fixed IV
    EXPECT_TRUE(TIniManager::IsEncipheredFile(File()));
}

TEST_F(IniFiles, EmptyDocumentInBothForms) {
    // An empty plain document is a zero-byte file, with no line breaks.
    EXPECT_TRUE(TIniManager().SavePlain(TIniDocument(), File()));
    EXPECT_EQ(ReadFileBytes(File()), "");
    EXPECT_TRUE(TIniManager().SaveEncrypted(TIniDocument(), File()));
    const auto lines = SplitLines(ReadFileBytes(File()));
    ASSERT_EQ(lines.size(), 2u);
    // Empty plain text still pads to one 16-byte block; base64 turns 16 bytes into 6 groups of 4,
    // 24 characters, and since 16 mod 3 is 1 the last two are '='.
    EXPECT_EQ(lines[1].size(), 24u);
    EXPECT_EQ(lines[1].substr(22), "==");
    EXPECT_EQ(OracleSeedDecryptText(kFixedKey, lines[1]), "");
    EXPECT_TRUE(LoadRendered(File()).empty());
}

TEST_F(IniFiles, SaveIniFileChoosesTheFormAndSkipsAnAbsentDocument) {
    std::unique_ptr<TIniDocument> none;
    // A null document counts as success and creates no file.
    EXPECT_TRUE(TIniManager().SaveIniFile(none, File(), true));
    EXPECT_FALSE(FileExists(File()));
    auto doc = std::make_unique<TIniDocument>(KoreanDocument());
    EXPECT_TRUE(TIniManager().SaveIniFile(doc, File(), false));
    EXPECT_FALSE(TIniManager::IsEncipheredFile(File()));
    EXPECT_EQ(LoadRendered(File()), doc->RenderLines());
    EXPECT_TRUE(TIniManager().SaveIniFile(doc, File(), true));
    EXPECT_TRUE(TIniManager::IsEncipheredFile(File()));
    EXPECT_EQ(LoadRendered(File()), doc->RenderLines());
}

TEST_F(IniFiles, SaveIntoAMissingFolderNamesTheFile) {
    // The first target is in a folder that does not exist; the second has a regular file,
    // ini/Test.ini written just before, where its folder should be.
    for (const std::string& target : {home.file("nofolder/X.ini"), home.file("ini/Test.ini/X.ini")}) {
        WriteFileBytes(File(), "[A]\r\n");
        for (bool encipher : {false, true}) {
            try {
                TIniManager().SaveIniFile(std::make_unique<TIniDocument>(KoreanDocument()), target, encipher);
                FAIL() << "saved into " << target;
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
            }
        }
    }
    // The failed saves must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(home.file("nofolder")));
}

TEST_F(IniFiles, UnreadableFileRaisesAnErrorNamingIt) {
    // Reading this file fails with an input/output error, for every user.
    const std::string unreadable = "/proc/self/mem";
    std::unique_ptr<TIniDocument> doc;
    try {
        TIniManager().LoadIniFile(doc, unreadable);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(unreadable), std::string::npos) << e.what();
    }
    // Even when loading throws, the output pointer holds an empty document.
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->Empty());
}

// --- bad cipher text ---

struct CipherErrorCase {
    const char* name;
    std::function<std::string()> cipherText;
    std::string message;
};

class DamagedCipher : public IniFiles, public ::testing::WithParamInterface<CipherErrorCase> {};

TEST_P(DamagedCipher, RaisesTheCipherErrorAndLoadsNothing) {
    const auto& c = GetParam();
    WriteFileBytes(File(), kMarker + "\r\n" + c.cipherText() + "\r\n");
    // Preset with [Old] to prove a cipher error replaces it with an empty document instead of
    // keeping stale settings.
    std::unique_ptr<TIniDocument> doc = std::make_unique<TIniDocument>(Lines{"[Old]", "K=V"});
    try {
        TIniManager().LoadIniFile(doc, File());
        FAIL() << "no error";
    } catch (const ESeedError& e) {
        // Only the start of the message is compared, since the file's path follows; "SEED_Dec"
        // alone matches whichever decipher step reports the failure.
        EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
        // The administrator must learn which of the files it is.
        EXPECT_NE(std::string(e.what()).find(File()), std::string::npos) << e.what();
    }
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->Empty());
}

// 32 plain bytes end in a whole block of padding (16 x 0x10); flipping the last byte of the
// previous cipher block turns the last padding byte into 0x11, which no padding can hold.
std::string FlippedPadding() {
    // size() - 17 is the last byte of the block before the final 16 bytes, the block whose last
    // byte the existing comment describes flipping.
    std::string bytes = OracleBase64Decode(Enciphered(std::string(32, 'a')));
    bytes[bytes.size() - 17] = static_cast<char>(bytes[bytes.size() - 17] ^ 0x01);
    return OracleBase64Encode(bytes);
}

// NotAWholeBlock gives 20 bytes, which is not a multiple of 16. BrokenOverTwoLines splits a valid
// cipher line at character 20 across a line break, so the line after the marker is not the whole
// cipher text.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedCipher,
    ::testing::Values(
        CipherErrorCase{"DamagedPadding", FlippedPadding, "SEED_DecFinal return 4099."},
        CipherErrorCase{"NotAWholeBlock", [] { return OracleBase64Encode(std::string(20, 'x')); },
                        "SEED_DecFinal return 4101."},
        CipherErrorCase{"WrongKey", [] { return OracleSeedEncryptText("another key", "[A]\r\nK=V\r\n\r\n"); },
                        "SEED_Dec"},
        CipherErrorCase{"BrokenOverTwoLines",
                        [] {
                            auto c = Enciphered(std::string(40, 'b'));
                            return c.substr(0, 20) + "\r\n" + c.substr(20);
                        },
                        "SEED_Dec"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- files that are there but hold no settings text ---

// Damage before the last block leaves the padding intact: the cipher deciphers without an error,
// and what comes out is no text.
std::string DamagedFirstBlock() {
    // The plain text is 40 bytes, padded to 48 in three blocks; byte 3 lies in the first block, so
    // the last block and its padding are deciphered intact.
    std::string bytes = OracleBase64Decode(Enciphered("[A]\r\nSITEKEY=1234567890\r\nPASS=secret\r\n\r\n"));
    bytes[3] = static_cast<char>(bytes[3] ^ 0x5A);
    return kMarker + "\r\n" + OracleBase64Encode(bytes) + "\r\n";
}

struct NotSettingsCase {
    const char* name;
    std::function<std::string()> bytes;
    std::string fault; // part of the message besides the file's name
};

class NotSettingsText : public IniFiles, public ::testing::WithParamInterface<NotSettingsCase> {};

// ESettingsFile marks content that is present but unusable, as opposed to ESeedError for cipher
// text that fails to decipher; both leave an empty document.
TEST_P(NotSettingsText, RaisesAnErrorNamingFileAndFault) {
    const auto& c = GetParam();
    WriteFileBytes(File(), c.bytes());
    std::unique_ptr<TIniDocument> doc = std::make_unique<TIniDocument>(Lines{"[Old]", "K=V"});
    try {
        TIniManager().LoadIniFile(doc, File());
        FAIL() << "no error; read as " << ::testing::PrintToString(doc->RenderLines());
    } catch (const ESettingsFile& e) {
        EXPECT_NE(std::string(e.what()).find(File()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->Empty());
}

// The bracket message carries a line number counted over every line, the empty one included: [A]
// 1, K=V 2, empty 3, [F0000B 4. Non-ASCII text in a file with no byte order mark is refused, while
// the same text after a mark loads in LoadForms, and CP949 without a mark loads as plain.
INSTANTIATE_TEST_SUITE_P(
    Table, NotSettingsText,
    ::testing::Values(
        NotSettingsCase{"DamagedBeforeTheLastBlock", DamagedFirstBlock, "암호문이 손상되었습니다"},
        NotSettingsCase{"SectionLineWithoutBracket",
                        [] { return std::string("[A]\r\nK=V\r\n\r\n[F0000B\r\nBIZ_NO=1\r\n"); },
                        "4행: 섹션 이름 줄에 ']'가 없습니다 ([F0000B)"},
        NotSettingsCase{"SectionLineWithoutBracketEnciphered",
                        [] { return kMarker + "\r\n" + Enciphered("[A]\r\n[B\r\nK=V\r\n") + "\r\n"; },
                        "2행: 섹션 이름 줄에 ']'가 없습니다 ([B)"},
        // Read as CP949 its names would come out garbled, and be saved back so.
        NotSettingsCase{"SavedAsUtf8WithoutByteOrderMark",
                        [] { return std::string("[A]\r\nK=한글값\r\n[누리 본사]\r\nL=W\r\n"); },
                        "UTF-8(BOM 없음)로 저장되어 있습니다"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- random bytes ---

TEST_F(IniFiles, RandomBytesNeverCrashTheReader) {
    // A fresh seed on each run widens coverage; SCOPED_TRACE prints it with any failure so the run
    // can be repeated.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    auto randomBytes = [&](size_t n) {
        std::string s(n, '\0');
        for (auto& ch : s)
            ch = static_cast<char>(rng() & 0xFF);
        return s;
    };
    for (int i = 0; i < 600; ++i) {
        const size_t n = rng() % 600;
        std::string content;
        bool marker = true;
        switch (i % 4) {
        case 0: // anything; a random file almost never starts with the marker
            content = randomBytes(n);
            // Random bytes are marked as enciphered only if they happen to start with the marker,
            // so a cipher error from a plain file fails the test.
            marker = content.compare(0, kMarker.size(), kMarker) == 0;
            break;
        case 1:
            content = kMarker + randomBytes(n);
            break;
        case 2: { // well-formed base64 of random bytes: reaches the padding check
            // Byte counts are rounded down to whole 16-byte blocks, so the base64 is valid and
            // deciphering gets as far as the padding check.
            content = kMarker + "\r\n" + OracleBase64Encode(randomBytes((n / 16) * 16)) + "\r\n";
            break;
        }
        case 3: { // INI-looking text made of random pieces
            const Lines pieces = {"[",
                                  "]",
                                  "=",
                                  ";",
                                  " ",
                                  "\t",
                                  "\r\n",
                                  "\n",
                                  "\r",
                                  "A",
                                  "\xc7\xd1",
                                  "\xff",
                                  std::string(1, '\0')};
            for (size_t k = 0; k < n; ++k)
                content += pieces[rng() % pieces.size()];
            // None of the pieces is '#', so this case never starts with the marker and must never
            // raise a cipher error.
            marker = content.compare(0, kMarker.size(), kMarker) == 0;
            break;
        }
        }
        WriteFileBytes(File(), content);
        std::unique_ptr<TIniDocument> doc;
        try {
            // A successful load must return true since the file exists; the two catches list the
            // only errors allowed, so anything else ends the test.
            EXPECT_TRUE(TIniManager().LoadIniFile(doc, File()));
        } catch (const ESeedError&) {
            EXPECT_TRUE(marker) << "plain file raised a cipher error";
        } catch (const ESettingsFile& e) {
            // A section line left open, or deciphered content that is no text: named, never taken.
            EXPECT_NE(std::string(e.what()).find(File()), std::string::npos) << e.what();
        }
        // Whatever happened, a document exists and its rendering is a fixed point of building, so
        // a save would write back what loads.
        ASSERT_NE(doc, nullptr);
        const auto rendered = doc->RenderLines();
        EXPECT_EQ(TIniDocument(rendered).RenderLines(), rendered);
    }
}

} // namespace
