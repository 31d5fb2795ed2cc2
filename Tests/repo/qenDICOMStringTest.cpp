// qen::DICOMString: Specific Character Set values to charsets and back, dates in both forms and
// every malformed one, person-name groups and components, the sex code through the
// translations, a cross-check against the character-set test files that Debian's
// python3-pydicom ships, and UIDs drawn from a seeded generator.
#include "repo/qenDICOMString.h"
#include "core/system/qenSystemInternals.h"
#include "core/types/qenObject.h"
#include "core/types/qenRandomMT.h"
#include "support/qenSystemFixture.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using qen::DICOMString;
using qen::String;

// Checks DICOMString through tables of literal rows: a test converts the text of a row and
// compares the result, and where a refusal is logged it captures the log for that row too. Two
// tests share the pydicom table, one for the charset lookup and conversion, the other for
// splitting the converted names into components. Most UID checks hand in their own draw function
// and so can predict the UID; the fixture test seeds the generator of a running system instead.
// Translations and the UID root are static state that outlives a test, so the tests that change
// them reset them at the end.
TEST(DICOMStringTest, SpecificCharacterSetMapsToCharsets) {
    struct Row {
        const char* value;
        int charset;
        const char* warning; // the logged value, or null for no line
    };
    // -1 stands for a missing value (empty or blanks only), -2 for one that is not recognised.
    // Blanks around the value and its case do not matter, but a leading tab is not trimmed and
    // spoils the match. "ISO_IR 10" fails because it is shorter than the value it resembles, while
    // "ISO_IR 1000" passes as "ISO_IR 100".
    const Row rows[] = {
        {"ISO_IR 100", 1, nullptr},
        {"  ISO_IR 100  ", 1, nullptr},
        {"iso_ir 100", 1, nullptr},
        {"ISO_IR 138", 8, nullptr},
        {"ISO_IR 192", 0, nullptr},
        {"Iso_Ir 192 ", 0, nullptr},
        // A prefix test: whatever follows the recognised value does not matter.
        {"ISO_IR 192\\ISO 2022 IR 87", 0, nullptr},
        {"ISO_IR 1000", 1, nullptr},
        {"ISO 2022 IR 6", -2, "iso 2022 ir 6"},
        {"ISO 2022 IR 87", -2, "iso 2022 ir 87"},
        {"ISO_IR 10", -2, "iso_ir 10"},
        {"\tISO_IR 100", -2, "\\tiso_ir 100"},
        {"GB18030\nforged line", -2, "gb18030\\nforged line"},
        {"", -1, nullptr},
        {"    ", -1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // Made anew for each row and before the call, so that the text holds the lines of this row
        // alone.
        qen::test::LogCapture log;
        const int charset = DICOMString::getCharsetFromSpecifiedCharacterSet(row.value);
        // The whole text is compared: a recognised or empty value must log nothing, a refused one
        // exactly one line. The value is logged in lower case with control characters escaped, so
        // the line break in "GB18030\nforged line" cannot begin a log line of its own.
        EXPECT_EQ(log.text(), row.warning
                                  ? std::string("[WARNING] unrecognized DICOM charset: ") + row.warning + "\n"
                                  : "");
        EXPECT_EQ(charset, row.charset);
    }
}

TEST(DICOMStringTest, CharsetsWriteTheirDICOMValues) {
    EXPECT_STREQ(DICOMString::getDICOMcharset(String::UTF8), "ISO_IR 192");
    EXPECT_STREQ(DICOMString::getDICOMcharset(String::ISO8859_1), "ISO_IR 100");
    EXPECT_STREQ(DICOMString::getDICOMcharset(String::ISO8859_8), "ISO_IR 138");
    // A charset without a DICOM value gives a null pointer, not an empty string, so callers have
    // to test for it. 192 is only the number inside the text for UTF-8, whose charset code is 0.
    for (int other : {-1, 2, 7, 9, 192})
        EXPECT_EQ(DICOMString::getDICOMcharset(String::Charset(other)), nullptr) << other;
    // Every written value is recognised as its own charset.
    for (String::Charset charset : {String::UTF8, String::ISO8859_1, String::ISO8859_8})
        EXPECT_EQ(DICOMString::getCharsetFromSpecifiedCharacterSet(DICOMString::getDICOMcharset(charset)),
                  charset);
}

TEST(DICOMStringTest, DatesDecodeInBothFormsAndNothingElse) {
    struct Row {
        // A std::string rather than a char pointer, because one row holds a zero byte in the
        // middle and must keep its full length of 8.
        std::string text;
        int year, month, day;
    };
    // A refused text gives 0, 0, 0, while year 0 alone is valid. The compact form is cut by
    // position into 4, 2 and 2 characters: " 957 312" gives " 957", " 3" and "12", so 957, 3, 12.
    // "19570 12" gives the month "0 ", which reads as 0 and is out of range, so the whole date is
    // refused.
    const Row rows[] = {
        {"19570312", 1957, 3, 12},
        {"1957.03.12", 1957, 3, 12},
        {"00000101", 0, 1, 1},
        {"99991231", 9999, 12, 31},
        {"19570231", 1957, 2, 31}, // only the day's range is checked, not the month's length
        {"19571303", 0, 0, 0},
        {"19570003", 0, 0, 0},
        {"19570300", 0, 0, 0},
        {"19570332", 0, 0, 0},
        {"1957-03-12", 0, 0, 0},
        {"1957.03-12", 0, 0, 0},
        {"1957031", 0, 0, 0},
        {"195703120", 0, 0, 0},
        {"1957.3.12", 0, 0, 0},
        {"abcdefgh", 0, 0, 0},
        {"1957\xc3\xa9"
         "12",
         0, 0, 0},
        {"\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8", 0, 0, 0},
        {"", 0, 0, 0},
        {std::string("1957\0"
                     "312",
                     8),
         0, 0, 0},
        // Each part is read as atoi reads it: leading blanks and a sign, then digits.
        {" 957 312", 957, 3, 12},
        {"1957+3+1", 1957, 3, 1},
        {"19570 12", 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("\"" + row.text + "\"");
        const qen::GregorianDate date = DICOMString(String(row.text)).decodeDate();
        EXPECT_EQ(date.year, row.year);
        EXPECT_EQ(date.month, row.month);
        EXPECT_EQ(date.day, row.day);
        // The time of day stays zero, for refused texts as well as for decoded dates.
        EXPECT_EQ(date.hour + date.minute + date.second, 0);
    }
}

TEST(DICOMStringTest, DateTextIsTheShortTextDateOrTheRawText) {
    // The month's name is taken from the same library function instead of being spelled out, so
    // the test does not depend on the wording.
    const String march = qen::getMonthByName(nullptr, 3);
    EXPECT_EQ(DICOMString("19570312").decodeDateAsString(false), march + "/12/1957");
    EXPECT_EQ(DICOMString("1957.03.12").decodeDateAsString(true), march + "/12/1957");
    // The raw text comes back where no date could be decoded, and also for "00000101": decodeDate
    // accepts that as 1 January of year 0, yet the text form does not show a date with year 0.
    for (const char* raw : {"00000101", "19571303", "1957-03-12", "unknown", ""})
        EXPECT_EQ(DICOMString(raw).decodeDateAsString(false), raw) << raw;
}

// One expected split: the group to read from the text and the five components it must give. The
// suffix is a std::string because the row of 10,000 carets builds its expected value at run time.
struct NameRow {
    std::string text;
    unsigned group;
    const char* family;
    const char* given;
    const char* middle;
    const char* prefix;
    std::string suffix;
};

TEST(DICOMStringTest, PersonNamesSplitIntoGroupsAndComponents) {
    // Three groups separated by "=", each a family and a given name separated by "^". The second
    // and third are multi-byte UTF-8, which the split must pass through whole.
    const std::string yamada = "Yamada^Tarou=\xe5\xb1\xb1\xe7\x94\xb0^\xe5\xa4\xaa\xe9\x83\x8e="
                               "\xe3\x82\x84\xe3\x81\xbe\xe3\x81\xa0^\xe3\x81\x9f\xe3\x82\x8d\xe3\x81\x86";
    // Only the first two "=" and the first four "^" separate; what follows stays in the last part.
    // So "A=B=C=D" has "C=D" as group 2, and of 10,000 carets four separate and 9,996 remain in
    // the suffix. A group number above 2 reads group 2, as the row with 7 shows, and a group that
    // the text lacks gives five empty components.
    const NameRow rows[] = {
        {"Doe^John^Q^Dr.^Jr.", 0, "Doe", "John", "Q", "Dr.", "Jr."},
        {"Doe^John", 0, "Doe", "John", "", "", ""},
        {"Doe^John", 1, "", "", "", "", ""},
        {"=Yamada", 0, "", "", "", "", ""},
        {"=Yamada", 1, "Yamada", "", "", "", ""},
        {yamada, 0, "Yamada", "Tarou", "", "", ""},
        {yamada, 1, "\xe5\xb1\xb1\xe7\x94\xb0", "\xe5\xa4\xaa\xe9\x83\x8e", "", "", ""},
        {yamada, 2, "\xe3\x82\x84\xe3\x81\xbe\xe3\x81\xa0", "\xe3\x81\x9f\xe3\x82\x8d\xe3\x81\x86", "", "",
         ""},
        {yamada, 7, "\xe3\x82\x84\xe3\x81\xbe\xe3\x81\xa0", "\xe3\x81\x9f\xe3\x82\x8d\xe3\x81\x86", "", "",
         ""},
        {"A=B", 2, "", "", "", "", ""},
        {"A=B=C=D", 2, "C=D", "", "", "", ""},
        {"A^B^C^D^E^F", 0, "A", "B", "C", "D", "E^F"},
        {"^^^^^", 0, "", "", "", "", "^"},
        {"=", 0, "", "", "", "", ""},
        {"==", 1, "", "", "", "", ""},
        {"", 0, "", "", "", "", ""},
        {"\xff^\xfe", 0, "\xff", "\xfe", "", "", ""},
        {std::string(10000, '^'), 0, "", "", "", "", std::string(9996, '^')},
    };
    for (const NameRow& row : rows) {
        // Cut to 40 characters so that the row of 10,000 carets does not flood a failure message.
        SCOPED_TRACE("\"" + row.text.substr(0, 40) + "\" group " + std::to_string(row.group));
        // Filled beforehand so that the test notices a component left untouched: the callee must
        // empty those it does not find.
        String family = "x", given = "x", middle = "x", prefix = "x", suffix = "x";
        DICOMString(String(row.text)).decodeNameComponents(family, given, middle, prefix, suffix, row.group);
        EXPECT_EQ(family, row.family);
        EXPECT_EQ(given, row.given);
        EXPECT_EQ(middle, row.middle);
        EXPECT_EQ(prefix, row.prefix);
        EXPECT_EQ(suffix, row.suffix);
    }
}

TEST(DICOMStringTest, DisplayNameJoinsTheFirstGroupsComponents) {
    struct Row {
        std::string text;
        std::string display;
    };
    // The order is prefix, given, middle, family, suffix, with one blank between the parts that
    // are not empty, so "Doe^John^^^" has no blanks at its end. There is no fallback to a later
    // group: "=Yamada^Tarou" has an empty first group and shows nothing.
    const Row rows[] = {
        {"Doe^John^Q^Dr.^Jr.", "Dr. John Q Doe Jr."},
        {"Doe^John", "John Doe"},
        {"Doe", "Doe"},
        {"^John", "John"},
        {"Doe^John^^^", "John Doe"},
        {"^^^Dr.", "Dr."},
        {"A^B^C^D^E^F", "D B C A E^F"},
        {"=Yamada^Tarou", ""},
        {"Wang^XiaoDong=\xe7\x8e\x8b^\xe5\xb0\x8f\xe6\x9d\xb1=", "XiaoDong Wang"},
        {"=", ""},
        {"==", ""},
        {"^^^^^", "^"},
        {"", ""},
        {"\xff^\xfe", "\xfe \xff"},
        {std::string(10000, '^'), std::string(9996, '^')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("\"" + row.text.substr(0, 40) + "\"");
        EXPECT_EQ(DICOMString(String(row.text)).decodeName(), row.display);
    }
}

// A code that is there gives a word; an empty one is a sex not recorded and gives nothing.
TEST(DICOMStringTest, SexCodesGiveTheirTranslationsAndAnEmptyCodeNone) {
    // Marked words, so that the expected text can only come from these keys and not from some
    // built-in wording.
    qen::Object::setTr("dicom-gender-m", "male (test)");
    qen::Object::setTr("dicom-gender-f", "female (test)");
    qen::Object::setTr("dicom-gender-o", "other (test)");
    struct Row {
        const char* code;
        const char* text;
    };
    // Blanks are trimmed and case is ignored, but the whole code must match: "MALE" is not "M" and
    // counts as other, as does "M" behind a tab. Only an empty or blank code gives no text.
    const Row rows[] = {
        {"M", "male (test)"},
        {" m ", "male (test)"},
        {"F", "female (test)"},
        {"f  ", "female (test)"},
        {"O", "other (test)"},
        {"X", "other (test)"},
        {"", ""},
        {"   ", ""},
        {"MALE", "other (test)"},
        {"\tM", "other (test)"},
        {"\xff", "other (test)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DICOMString(row.code).decodeGender(), row.text) << "\"" << row.code << "\"";
    // setTr is static, so the words would otherwise stay set for the tests that run later.
    for (const char* key : {"dicom-gender-m", "dicom-gender-f", "dicom-gender-o"})
        qen::Object::setTr(key, nullptr);
}

// Values copied from the character-set test files of Debian's python3-pydicom 2.3.1
// (pydicom/data/charset_files/): the raw Specific Character Set (0008,0005) and Patient's Name
// (0010,0010) bytes as stored, padding included, and the name as pydicom decodes it.
struct PydicomFile {
    const char* file;
    std::string specificCharacterSet;
    std::string patientName;
    // The expected result of the charset lookup, and also the charset that the component test
    // converts the name from.
    int charset;
    const char* decoded; // UTF-8; null for charsets this system does not convert
};

const std::vector<PydicomFile>& pydicomFiles() {
    // The table is a function-local static, so pointers to its entries stay valid between calls.
    // Literals are broken after an escape such as "\xfc" where the next letter is a hex digit,
    // since the compiler would otherwise read it as part of the escape. A value that starts with a
    // backslash has an empty first part but still counts as unrecognised, -2, not as missing.
    static const std::vector<PydicomFile> files = {
        {"chrFren.dcm", "ISO_IR 100", "Buc^J\xe9r\xf4me", 1, "Buc^J\xc3\xa9r\xc3\xb4me"},
        {"chrFrenMulti.dcm", "ISO_IR 100", "Buc^J\xe9r\xf4me", 1, "Buc^J\xc3\xa9r\xc3\xb4me"},
        {"chrGerm.dcm", "ISO_IR 100",
         "\xc4neas^R\xfc"
         "diger ",
         1,
         "\xc3\x84neas^R\xc3\xbc"
         "diger"},
        {"chrHbrw.dcm", "ISO_IR 138", "\xf9\xf8\xe5\xef^\xe3\xe1\xe5\xf8\xe4", 8,
         "\xd7\xa9\xd7\xa8\xd7\x95\xd7\x9f^\xd7\x93\xd7\x91\xd7\x95\xd7\xa8\xd7\x94"},
        {"chrX1.dcm", "ISO_IR 192", "Wang^XiaoDong=\xe7\x8e\x8b^\xe5\xb0\x8f\xe6\x9d\xb1= ", 0,
         "Wang^XiaoDong=\xe7\x8e\x8b^\xe5\xb0\x8f\xe6\x9d\xb1="},
        {"chrSQEncoding.dcm", "ISO_IR 192", "", 0, nullptr},
        {"chrArab.dcm", "ISO_IR 127", "\xe2\xc8\xc7\xe6\xea^\xe4\xe6\xd2\xc7\xd1 ", -2, nullptr},
        {"chrGreek.dcm", "ISO_IR 126", "\xc4\xe9\xef\xed\xf5\xf3\xe9\xef\xf2 ", -2, nullptr},
        {"chrRuss.dcm", "ISO_IR 144",
         "\xbb\xee\xda"
         "ce\xdc\xd1yp\xd3",
         -2, nullptr},
        {"chrX2.dcm", "GB18030 ", "Wang^XiaoDong=\xcd\xf5^\xd0\xa1\xb6\xab=", -2, nullptr},
        {"chrH31.dcm", "\\ISO 2022 IR 87 ", "", -2, nullptr},
        {"chrH32.dcm", "ISO 2022 IR 13\\ISO 2022 IR 87 ", "", -2, nullptr},
        {"chrI2.dcm", "\\ISO 2022 IR 149", "", -2, nullptr},
        {"chrJapMulti.dcm", "\\ISO 2022 IR 87 ", "", -2, nullptr},
        {"chrJapMultiExplicitIR6.dcm", "ISO 2022 IR 6\\ISO 2022 IR 87", "", -2, nullptr},
        {"chrKoreanMulti.dcm", "\\ISO 2022 IR 149", "", -2, nullptr},
        {"chrSQEncoding1.dcm", "ISO 2022 IR 13\\ISO 2022 IR 87 ", "", -2, nullptr},
    };
    return files;
}

TEST(DICOMStringTest, PydicomCharsetFilesMapAndDecodeAsPydicomDoes) {
    for (const PydicomFile& file : pydicomFiles()) {
        SCOPED_TRACE(file.file);
        qen::test::LogCapture log;
        const int charset = DICOMString::getCharsetFromSpecifiedCharacterSet(file.specificCharacterSet);
        // Comparing the position with 0 asks for the warning at the very start of the log, and
        // exactly for the files that map to -2.
        EXPECT_EQ(log.text().find("[WARNING] unrecognized DICOM charset: ") == 0, charset == -2)
            << log.text();
        EXPECT_EQ(charset, file.charset);
        // Such rows check the lookup only, so a conversion from the code -2 is never tried.
        if (!file.decoded)
            continue;
        // Converts from the charset just looked up, not from the table's, so lookup and conversion
        // are checked as one chain. The trim takes off the padding blank that some stored names
        // end in.
        const String name = String(file.patientName).utf8_convert_from_charset(String::Charset(charset));
        EXPECT_EQ(name.trim_spaces(), file.decoded);
    }
}

TEST(DICOMStringTest, PydicomNamesDecodeIntoTheirComponents) {
    struct Row {
        const char* file;
        unsigned group;
        const char* family;
        const char* given;
    };
    const Row rows[] = {
        {"chrFren.dcm", 0, "Buc", "J\xc3\xa9r\xc3\xb4me"},
        {"chrGerm.dcm", 0, "\xc3\x84neas",
         "R\xc3\xbc"
         "diger"},
        {"chrHbrw.dcm", 0, "\xd7\xa9\xd7\xa8\xd7\x95\xd7\x9f", "\xd7\x93\xd7\x91\xd7\x95\xd7\xa8\xd7\x94"},
        {"chrX1.dcm", 0, "Wang", "XiaoDong"},
        {"chrX1.dcm", 1, "\xe7\x8e\x8b", "\xe5\xb0\x8f\xe6\x9d\xb1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " group " + std::to_string(row.group));
        const PydicomFile* file = nullptr;
        for (const PydicomFile& candidate : pydicomFiles()) {
            if (std::string(candidate.file) == row.file)
                file = &candidate;
        }
        // Has to stop the test: a file name missing from the table would leave a null pointer that
        // the next statement uses.
        ASSERT_NE(file, nullptr);
        // The padding is trimmed before the split, so that the blank at the end of the chrGerm.dcm
        // name does not reach the given name.
        const String name =
            String(file->patientName).utf8_convert_from_charset(String::Charset(file->charset)).trim_spaces();
        String family, given, middle, prefix, suffix;
        DICOMString(name).decodeNameComponents(family, given, middle, prefix, suffix, row.group);
        EXPECT_EQ(family, row.family);
        EXPECT_EQ(given, row.given);
        // The joined text is empty only if all three parts are.
        EXPECT_EQ(middle + prefix + suffix, "");
    }
}

// --- UIDs ---

// Splits a generated UID behind its root and checks each component's form.
std::vector<String> componentsBehind(const String& uid, const String& root) {
    std::vector<String> components;
    // The dot belongs to the comparison: without it a longer number that merely begins like the
    // root's last component would pass.
    EXPECT_EQ(uid.compare(0, root.size() + 1, root + "."), 0) << uid;
    String(uid.substr(root.size() + 1)).split(components, '.');
    for (const String& component : components) {
        EXPECT_FALSE(component.empty()) << uid;
        EXPECT_EQ(component.find_first_not_of("0123456789"), std::string::npos) << uid;
        // A component has no leading zero unless it is the single digit 0.
        EXPECT_TRUE(component == "0" || component[0] != '0') << uid;
        EXPECT_LE(std::stoi(component), 1023) << uid;
    }
    return components;
}

TEST(DICOMStringTest, UidsFromATwentyTwoCharacterRootHaveSevenOrEightComponents) {
    const String root = "1.2.826.77.1000.4.3.21";
    // The length matters for the seven-or-eight rule. A component adds a dot and one to four
    // digits, so seven add 14 to 35 characters and the UID is then 36 to 57 long, which lies on
    // both sides of the limit of 55.
    ASSERT_EQ(root.size(), 22u);
    qen::RandomMT random;
    random.seed(20240518u);
    std::vector<uint32_t> drawn;
    std::set<int> values;
    for (int draw = 0; draw < 20000; ++draw) {
        drawn.clear();
        // The draw function notes each number it hands out, so the UID can be recomputed from
        // exactly the draws it used.
        const String uid = DICOMString::generateZANTHVersion1UID(root, [&] {
            drawn.push_back(random.produceUInt());
            return drawn.back();
        });
        ASSERT_LE(uid.size(), 60u) << uid;
        const std::vector<String> components = componentsBehind(uid, root);
        // Must hold before the loop below, which uses one index for both vectors.
        ASSERT_EQ(components.size(), drawn.size()) << uid;
        // Each component is its draw's low 10 bits; the first seven components decide whether
        // an eighth follows.
        size_t lengthAfterSeven = root.size();
        for (size_t i = 0; i < components.size(); ++i) {
            EXPECT_EQ(uint32_t(std::stoi(components[i])), drawn[i] & 1023) << uid;
            values.insert(std::stoi(components[i]));
            if (i < 7)
                lengthAfterSeven += 1 + components[i].size();
        }
        // Growth stops once the length passes 55 or at eight components. Fewer than seven cannot
        // occur with this root, as six add at most 30 characters: 22 + 30 = 52.
        EXPECT_EQ(components.size(), lengthAfterSeven > 55 ? 7u : 8u) << uid;
        // Leaves after the first bad UID instead of repeating the failure for up to 20,000 draws;
        // failures inside componentsBehind count too.
        if (HasFailure())
            return;
    }
    // At least 140,000 components are drawn, so all values from 0 to 1023 turn up; the fixed seed
    // makes the outcome repeatable.
    EXPECT_EQ(values.size(), 1024u);
}

TEST(DICOMStringTest, UidsStopGrowingPastFiftyFiveCharacters) {
    struct Row {
        String root;
        size_t components;
    };
    // With every draw 1023 each component adds five characters.
    const Row rows[] = {
        {"1", 8},             // 1 + 8 * 5 = 41
        {String(22, '1'), 7}, // 22 + 7 * 5 = 57: the first seven pass 55
        {String(30, '1'), 6}, // 30 + 5 * 5 = 55 still grows once more, to 60
        {String(31, '1'), 5}, // 31 + 5 * 5 = 56 stops
        {String(55, '1'), 1},
        {String(56, '1'), 0},
    };
    for (const Row& row : rows) {
        // The low 10 bits of 0xFFFFFFFF are 1023, so the component is ".1023" for each draw.
        const String uid = DICOMString::generateZANTHVersion1UID(row.root, [] { return 0xFFFFFFFFu; });
        SCOPED_TRACE(uid);
        EXPECT_EQ(uid.size(), row.root.size() + 5 * row.components);
        // A root of 55 characters still takes one component and reaches 60, the longest result
        // that growth can give. A root of 56 comes back as it is.
        EXPECT_LE(uid.size(), std::max<size_t>(60, row.root.size()));
    }
}

TEST(DICOMStringTest, UidRootIsASettingOfValidRootsOnly) {
    // Holds only while tests that ran earlier have put the default root back.
    EXPECT_EQ(DICOMString::getUIDRoot(), DICOMString::DefaultUIDRoot);
    EXPECT_TRUE(DICOMString::isValidUIDRoot(DICOMString::DefaultUIDRoot));
    struct Row {
        String root;
        bool valid;
    };
    // A valid root has 1 to 55 characters: numbers separated by single dots, without leading
    // zeros, signs or blanks.
    const Row rows[] = {
        {"1.2.3", true}, {"0.1", true},   {"2.999.10", true},       {String(55, '1'), true}, {"", false},
        {"1..2", false}, {"1.02", false}, {"1.2.", false},          {".1", false},           {"1.a", false},
        {"1.2 ", false}, {"1.-2", false}, {String(56, '1'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("\"" + row.root + "\"");
        qen::test::LogCapture log;
        const bool set = DICOMString::setUIDRoot(row.root);
        EXPECT_EQ(log.text().find("[ERROR] DICOMString::setUIDRoot: refusing the UID root") == 0, !row.valid);
        EXPECT_EQ(set, row.valid);
        // A refused root must leave the setting alone. The first row sets "1.2.3" and valid rows
        // return to it, so it is the value a refused row has to find.
        EXPECT_EQ(DICOMString::getUIDRoot(), row.valid ? row.root : String("1.2.3"));
        if (row.valid)
            DICOMString::setUIDRoot("1.2.3");
    }
    EXPECT_TRUE(DICOMString::setUIDRoot(DICOMString::DefaultUIDRoot));
}

class DICOMStringSystemTest : public qen::test::SystemTest {};

TEST_F(DICOMStringSystemTest, UidsDrawFromTheSystemsGeneratorUnderTheConfiguredRoot) {
    ASSERT_TRUE(DICOMString::setUIDRoot("1.2.3.4"));
    // Gives the system a generator with the same seed as the local one below, so both produce the
    // same sequence.
    system().internals->random = new qen::RandomMT();
    system().internals->random->seed(99u);
    qen::RandomMT same;
    same.seed(99u);
    for (int i = 0; i < 50; ++i) {
        // The local generator is advanced by as many draws as the UID needs. The two stay in step
        // over 50 UIDs only if the overload without arguments takes its draws in the same way.
        const String expected =
            DICOMString::generateZANTHVersion1UID("1.2.3.4", [&] { return same.produceUInt(); });
        EXPECT_EQ(DICOMString::generateZANTHVersion1UID(), expected);
    }
    EXPECT_TRUE(DICOMString::setUIDRoot(DICOMString::DefaultUIDRoot));
    EXPECT_GE(componentsBehind(DICOMString::generateZANTHVersion1UID(), DICOMString::DefaultUIDRoot).size(),
              7u);
}

TEST(DICOMStringTest, UidWithoutASystemIsEmptyWithAnErrorLine) {
    // The precondition of this test: no system may be left over from a fixture that ran before.
    ASSERT_EQ(qen::internal::g_system, nullptr);
    qen::test::LogCapture log;
    const String uid = DICOMString::generateZANTHVersion1UID();
    EXPECT_EQ(log.text().find("[ERROR] DICOMString::generateZANTHVersion1UID"), 0u) << log.text();
    EXPECT_EQ(uid, "");
}

} // namespace
