// qen::Datum::cloneMetaDataForAuthor: the next series number of the study (other studies and
// unreadable numbers aside, 64-bit reading, held at INT32_MAX), fresh series UIDs below the
// source's (or generated when they would pass DICOM's 64 characters), today's local date, a copy
// of the policy and a fresh meta extension, and the refusal of a source outside the contract.
#include "repo/qenDatum.h"

#include "core/types/qenGregorianDate.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatumFixtures.h"
#include "repo/qenRepository.h"
#include "support/qenFrameClockFixture.h"
#include "support/qenLogLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qen::test {
namespace {

class DatumCloneTest : public FrameClockTest {
protected:
    void SetUp() override {
        FrameClockTest::SetUp();
        repository = new Repository(Repository::Usage::Main);
    }
    void TearDown() override {
        repository = nullptr;
        FrameClockTest::TearDown();
    }
    // A series item of the study with the series number, its policy set.
    Datum* series(uint64_t n, const char* study, const char* number) {
        Datum* datum = repository->acquireDatum(guidOf(0x5E, n));
        datum->ext->dicom = dicomExtension(1);
        datum->ext->dicom->studyInstanceUID = study;
        datum->ext->dicom->seriesNumber = number;
        datum->ext->dicom->seriesDescription = "T2 axial";
        datum->ext->policy = new DatumExtPolicy;
        datum->ext->policy->deadlineEnabled = 1;
        datum->ext->policy->deadlineTime = 90;
        datum->ext->policy->poolGUID = guidOf(0x9001);
        return datum;
    }

    SmartPointer<Repository> repository;
};

TEST_F(DatumCloneTest, TheNextSeriesNumberOfTheStudy) {
    const struct {
        const char* name;
        std::vector<const char*> numbers; // of the study; the first is the source
        const char* expected;
    } rows[] = {
        {"1, 2 and 7", {"1", "2", "7"}, "8"},
        {"an empty number only", {""}, "1"},
        {"a non-numeric number only", {"abc"}, "1"},
        {"leading blanks and trailing text read like atoi", {" 12abc", "3"}, "13"},
        {"negative numbers count as none", {"-5"}, "1"},
        {"a number beyond 32 bits is read and held", {"4294967296"}, "2147483647"},
        {"a number beyond 64 bits is held too", {"99999999999999999999999"}, "2147483647"},
        {"INT32_MAX stays", {"2147483647"}, "2147483647"},
        {"one below INT32_MAX reaches it", {"2147483646"}, "2147483647"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        repository = new Repository(Repository::Usage::Main);
        Datum* source = nullptr;
        for (size_t i = 0; i < row.numbers.size(); ++i) {
            Datum* datum = series(i + 1, "1.2.3", row.numbers[i]);
            source = source ? source : datum;
        }
        // Another study with a higher number takes no part.
        series(99, "1.2.3.4", "500");
        SmartPointer<Datum> clone = source->cloneMetaDataForAuthor(guidOf(0xA7), "Dr. A");
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->ext->dicom->seriesNumber, row.expected);
    }
}

TEST_F(DatumCloneTest, ACloneIsANewSeriesOfTheSameStudyWithItsOwnUID) {
    Datum* source = series(1, "1.2.840.99.1", "4");
    SmartPointer<Datum> first = source->cloneMetaDataForAuthor(guidOf(0xA7), "Dr. A");
    SmartPointer<Datum> second = source->cloneMetaDataForAuthor(guidOf(0xA7), "Dr. A");
    ASSERT_TRUE(first && second);
    const DatumExtDICOM& dicom = *first->ext->dicom;
    const String prefix = source->ext->dicom->seriesInstanceUID + ".";
    for (const Datum* clone : {first.get(), second.get()}) {
        const String& uid = clone->ext->dicom->seriesInstanceUID;
        EXPECT_TRUE(uid.begins_with(prefix)) << uid;
        EXPECT_GT(uid.size(), prefix.size());
        EXPECT_EQ(uid.find_first_not_of("0123456789", prefix.size()), std::string::npos) << uid;
        // Not yet in the repository: the second clone gets the same number.
        EXPECT_EQ(clone->ext->dicom->seriesNumber, "5");
    }
    EXPECT_NE(first->ext->dicom->seriesInstanceUID, second->ext->dicom->seriesInstanceUID);
    // Patient and study copied, the series description too; the author enters nothing.
    EXPECT_EQ(dicom.patientName, "Doe^Jane");
    EXPECT_EQ(dicom.studyInstanceUID, "1.2.840.99.1");
    EXPECT_EQ(dicom.seriesDescription, "T2 axial");
    EXPECT_EQ(dicom.modality, "");
    EXPECT_EQ(dicom.extraTags, source->ext->dicom->extraTags);
    EXPECT_FALSE(dicom.checkExtraTag(Datum::TagCreatorName));
    // Today's local date, and the DICOM extension's default window.
    const GregorianDate today = util::convertUTCDateTimeToLocalTime(system().getUTCDateTime());
    EXPECT_EQ(dicom.dateAvailable, 1);
    EXPECT_EQ(dicom.timeAvailable, 0);
    EXPECT_EQ(dicom.date.year, today.year);
    EXPECT_EQ(dicom.date.month, today.month);
    EXPECT_EQ(dicom.date.day, today.day);
    EXPECT_EQ(dicom.windowAvailable, 0);
    EXPECT_EQ(dicom.windowCenter, DatumExtDICOM().windowCenter);
    EXPECT_EQ(dicom.windowWidth, DatumExtDICOM().windowWidth);
    // A copy of the policy, not the policy itself; a fresh meta extension.
    ASSERT_TRUE(first->ext->policy);
    EXPECT_NE(first->ext->policy, source->ext->policy);
    EXPECT_TRUE(first->ext->policy->equals(source->ext->policy.get()));
    ASSERT_TRUE(first->ext->meta);
    EXPECT_EQ(first->ext->meta->importFailed, 0);
    EXPECT_NEAR(double(first->ext->meta->importTime), double(system().getUTCDateTime()), 600000000.0);
    // Nothing else, nothing marked, no identity.
    EXPECT_EQ(first->datumGUID, GUID());
    EXPECT_EQ(first->version, -1);
    EXPECT_EQ(first->repository, nullptr);
    EXPECT_FALSE(first->ext->access || first->ext->image || first->ext->cube || first->ext->thumb);
    EXPECT_FALSE(first->storeUpdatePending);

    // Added, it raises the next clone's number.
    repository->addDatum(first.get());
    EXPECT_EQ(source->cloneMetaDataForAuthor(guidOf(0xA7), "Dr. A")->ext->dicom->seriesNumber, "6");
}

TEST_F(DatumCloneTest, AUIDThatWouldPassSixtyFourCharactersIsGeneratedAfresh) {
    Datum* source = series(1, "1.2.3", "1");
    // 54 characters: with "." and up to ten digits it could reach 65.
    source->ext->dicom->seriesInstanceUID = "1.2.840.10008.5.1.4.1.1.2.999999999.888888888.77777777";
    ASSERT_EQ(source->ext->dicom->seriesInstanceUID.size(), 54u);
    for (int i = 0; i < 200; ++i) {
        const String uid = source->cloneMetaDataForAuthor(guidOf(0xA7), "A")->ext->dicom->seriesInstanceUID;
        ASSERT_LE(uid.size(), 64u) << uid;
        EXPECT_TRUE(uid.begins_with(source->ext->dicom->seriesInstanceUID + ".") ||
                    uid.begins_with(DICOMString::getUIDRoot() + "."))
            << uid;
    }
    source->ext->dicom->seriesInstanceUID = std::string(64, '1');
    const String uid = source->cloneMetaDataForAuthor(guidOf(0xA7), "A")->ext->dicom->seriesInstanceUID;
    EXPECT_TRUE(uid.begins_with(DICOMString::getUIDRoot() + ".")) << uid;
    EXPECT_LE(uid.size(), 64u);
}

TEST_F(DatumCloneTest, ASourceOutsideTheContractGivesNull) {
    LogLines log;
    Datum* noPolicy = series(1, "1.2", "1");
    noPolicy->ext->policy = nullptr;
    Datum* noDICOM = series(2, "1.2", "1");
    noDICOM->ext->dicom = nullptr;
    SmartPointer<Datum> noRepository(new Datum);
    noRepository->ext->dicom = dicomExtension(0);
    noRepository->ext->policy = new DatumExtPolicy;
    for (Datum* source : {noPolicy, noDICOM, noRepository.get()})
        EXPECT_FALSE(source->cloneMetaDataForAuthor(guidOf(0xA7), "A"));
    EXPECT_EQ(log.count(logging::Error, "cannot clone meta data"), 3);
}

} // namespace
} // namespace qen::test
