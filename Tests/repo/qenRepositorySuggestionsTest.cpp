// qen::Repository's patient suggestions: each patient once, described by its latest import,
// only among the items the user may see, every typed word matching name, ID or birth year; the
// name's components trimmed; the similar study found byte for byte; and typed or stored text that
// is no text (runs of blanks, invalid UTF-8, names holding the group separator "=").
#include "repo/qenRepository.h"

#include "core/types/qenGregorianDate.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumFixtures.h"
#include "support/qenFrameClockFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen::test {
namespace {

// The tests fill a repository through patient(), search it through suggest(), and tell which item
// answered by comparing the address in a suggestion with the pointer patient() returned. Searches
// run for this one user, so an item without a grant to User stays in the repository but out of the
// answer. A search may also reorder the repository's items, and order() reads that back as item
// numbers. The first test builds suggestions straight from local data, and the last calls the
// study search, which takes no user.
const GUID User = guidOf(0x05E4, 1);

class RepositorySuggestionsTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        repository = new Repository(Repository::Usage::Main);
        // The expected short dates are month first, 01/02/70 for 19700102, so the language is set
        // before a test formats one.
        system().language = "en";
    }
    void TearDown() override {
        repository = nullptr;
        FrameClockTest::TearDown();
    }
    // Item n of a patient, imported at importTime (-1: no meta extension), seen by the user.
    DatumExtDICOM* patient(uint64_t n, const char* name, const char* id, const char* birth,
                           int64_t importTime, bool access = true) {
        Datum* datum = repository->acquireDatum(guidOf(0x50, n));
        datum->ext->dicom = new DatumExtDICOM;
        datum->ext->dicom->patientName = name;
        datum->ext->dicom->patientID = id;
        datum->ext->dicom->patientBirth = birth;
        // The trailing blank matters: the similar study test expects a probe with "F" to miss this
        // stored "F ".
        datum->ext->dicom->patientSex = "F ";
        datum->ext->dicom->studyDescription = "Knee";
        // A negative time leaves the item with no import time at all, which must sort behind every
        // item that has one.
        if (importTime >= 0) {
            datum->ext->meta = new DatumExtMeta;
            datum->ext->meta->importTime = importTime;
        }
        if (access)
            datum->grantAccess(User);
        // A plain pointer without a reference of its own, to be used only while the item lives.
        return datum->ext->dicom.get();
    }
    Vector<Repository::Suggestion> suggest(const char* text) {
        Vector<Repository::Suggestion> out;
        out.emplace_back(nullptr); // replaced, whatever it held
        repository->findSuggestions(out, User, text);
        return out;
    }
    // The item numbers in the repository's present order, read from the GUID word in which the
    // tests expect guidOf to put n.
    std::vector<uint64_t> order() const {
        std::vector<uint64_t> numbers;
        for (const SmartPointer<Datum>& datum : repository->datums)
            numbers.push_back(datum->datumGUID.getWord(0));
        return numbers;
    }

    SmartPointer<Repository> repository;
};

TEST_F(RepositorySuggestionsTest, ASuggestionTakesTheTrimmedComponentsOfTheName) {
    // The name ends at the first "=", then splits at "^"; components after the second are dropped
    // and inner blanks stay, as in "Jane Ann". Bytes that are not UTF-8 are read as Latin-1, so FC
    // becomes C3 BC.
    const struct {
        const char* name;
        const char* family;
        const char* given;
    } rows[] = {
        {"Doe^Jane", "Doe", "Jane"},
        {"  Doe ^ Jane Ann  ^B^Dr", "Doe", "Jane Ann"},
        {"Smith", "Smith", ""},
        {"Yamada^Tarou=\xe5\xb1\xb1\xe7\x94\xb0^\xe5\xa4\xaa\xe9\x83\x8e", "Yamada", "Tarou"},
        {"=Only^Ideographic", "", ""},
        {"M\xfcller^J\xf6rg", "M\xc3\xbcller", "J\xc3\xb6rg"},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DatumExtDICOM dicom;
        dicom.patientName = row.name;
        dicom.patientID = "  ID 7  ";
        dicom.patientBirth = "19700102";
        dicom.patientSex = " M ";
        const Repository::Suggestion suggestion(&dicom);
        EXPECT_EQ(suggestion.familyName, row.family);
        EXPECT_EQ(suggestion.givenName, row.given);
        EXPECT_EQ(suggestion.patientID, "ID 7");
        EXPECT_EQ(suggestion.birthDate, "01/02/70");
        EXPECT_EQ(suggestion.patientSex, "M");
        EXPECT_EQ(suggestion.dicom, &dicom);
    }
    // A date with hyphens is not in the stored form YYYYMMDD and must show the same text as a
    // default GregorianDate.
    DatumExtDICOM undated;
    undated.patientBirth = "1970-01-02";
    EXPECT_EQ(Repository::Suggestion(&undated).birthDate, GregorianDate().formatAsShortDate(nullptr));
}

TEST_F(RepositorySuggestionsTest, EachPatientOnceFromItsLatestImportAmongTheVisible) {
    patient(1, "Doe^Jane", "P1", "19700102", 100);
    DatumExtDICOM* later = patient(2, "Doe^Jane", "P1", "19700102", 300);
    DatumExtDICOM* otherID = patient(3, "Doe^Jane", "P2", "19700102", 200);
    patient(4, "Doe^John", "P3", "19650304", 400, false); // not the user's
    DatumExtDICOM* unimported = patient(5, "Doe^Jim", "P4", "19800101", -1);
    patient(6, "Roe^Jane", "P5", "19700102", 500);

    // Items 1 and 2 are one patient, so the import at 300 stands for both; item 3 differs by ID
    // alone and stays separate. Item 4 matches but is hidden, and item 6 is a Roe. That leaves 2,
    // 3 and 5.
    const Vector<Repository::Suggestion> found = suggest("doe");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].dicom, later);
    EXPECT_EQ(found[1].dicom, otherID);
    EXPECT_EQ(found[2].dicom, unimported);
    // The repository is left in the inverse import order.
    EXPECT_EQ(order(), (std::vector<uint64_t>{6, 4, 2, 3, 1, 5}));

    // Every word must match the name, the ID or the birth year, in any letter case.
    EXPECT_EQ(suggest("JANE 1970").size(), 3u);
    // Both words must hold for the same patient: three visible patients are called Jane, but only
    // item 3 has the ID P2.
    EXPECT_EQ(suggest("jane p2").size(), 1u);
    EXPECT_EQ(suggest("jane 1971").size(), 0u);
    EXPECT_EQ(suggest("jane  doe").size(), 2u) << "two blanks type no empty word";
    EXPECT_EQ(suggest("john").size(), 0u) << "never suggested without access";
}

TEST_F(RepositorySuggestionsTest, TextWithoutWordsSuggestsNothingAndLeavesTheOrder) {
    patient(1, "Doe^Jane", "P1", "19700102", 100);
    patient(2, "Roe^Jim", "P2", "19700102", 300);
    // The import times 100 and 300 would put item 2 first if the search sorted, so the order 1, 2
    // shows that it stopped before sorting. The empty result also shows that the entry suggest()
    // puts in beforehand was removed.
    for (const std::string& text : {std::string(), std::string(10000, ' '), std::string(" ")}) {
        SCOPED_TRACE(text.size());
        EXPECT_TRUE(suggest(text.c_str()).empty());
        EXPECT_EQ(order(), (std::vector<uint64_t>{1, 2}));
    }
}

TEST_F(RepositorySuggestionsTest, InvalidUTF8AndTheGroupSeparatorAreHarmless) {
    patient(1, "D\xff\xfeoe^J\xc3", "P\x80", "19700102", 100);
    patient(2, "Doe^Jane=\xe5\xb1\xb1=x", "P=2", "19700102", 200);
    // Only item 1 has the byte FF right after its D; the lower case d still matches although the
    // next byte is invalid.
    const Vector<Repository::Suggestion> broken = suggest("d\xff");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].familyName, String("D\xff\xfeoe").utf8_fix());
    // Both sides read invalid bytes the same way.
    EXPECT_EQ(suggest("\xc3 \x80").size(), 1u);
    const Vector<Repository::Suggestion> grouped = suggest("p=2");
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_EQ(grouped[0].familyName, "Doe");
    EXPECT_EQ(grouped[0].givenName, "Jane");
    EXPECT_EQ(suggest("=").size(), 1u) << "the name keeps its separator for matching";
}

TEST_F(RepositorySuggestionsTest, TheSimilarStudyMatchesByteForByte) {
    DatumExtDICOM* first = patient(1, "Doe^Jane", "P1", "19700102", 100);
    patient(2, "Doe^Jane", "P1", "19700102", 200);
    // A copy, so that the changes to the probe below leave the stored item as it was.
    DatumExtDICOM probe = *first;
    // Items 1 and 2 agree in all the fields patient() takes except the import time, and the
    // earlier item in the list is returned, not the later import.
    EXPECT_EQ(repository->findSimiliarStudy(&probe), first);
    repository->getDatum(guidOf(0x50, 1))->denyAccess(User);
    EXPECT_EQ(repository->findSimiliarStudy(&probe), first) << "no access check";
    probe.studyDescription = "knee";
    EXPECT_EQ(repository->findSimiliarStudy(&probe), nullptr) << "letter case counts";
    // Put back so that the sex is the only difference left.
    probe.studyDescription = "Knee";
    probe.patientSex = "F";
    EXPECT_EQ(repository->findSimiliarStudy(&probe), nullptr) << "the sex as stored, blanks included";
    EXPECT_EQ(repository->findSimiliarStudy(nullptr), nullptr);
}

} // namespace
} // namespace qen::test
