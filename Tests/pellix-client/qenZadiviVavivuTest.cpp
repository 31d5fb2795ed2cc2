// The application singleton's life: made on the first request, the same object afterwards,
// gone after its release.
#include "pellix-client/qenZadiviVavivu.h"

#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using qen::ZadiviVavivu;

class ZadiviVavivuTest : public ::testing::Test {
protected:
    void TearDown() override { ZadiviVavivu::releaseSingleton(); }
};

TEST_F(ZadiviVavivuTest, IsCreatedOnTheFirstRequestOnly) {
    EXPECT_EQ(ZadiviVavivu::getExistingSingleton(), nullptr);
    qen::test::LogCapture log;
    ZadiviVavivu* first = ZadiviVavivu::getSingleton();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ZadiviVavivu::getSingleton(), first);
    EXPECT_EQ(ZadiviVavivu::getExistingSingleton(), first);
    EXPECT_EQ(first->getReferenceCount(), 1);
    const std::string& text = log.text();
    const std::string line = "[PELLIX] application singleton created";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
}

TEST_F(ZadiviVavivuTest, ReleaseDestroysItAndClearsTheSingleton) {
    ZadiviVavivu::getSingleton();
    qen::test::LogCapture log;
    ZadiviVavivu::releaseSingleton();
    EXPECT_EQ(ZadiviVavivu::getExistingSingleton(), nullptr);
    EXPECT_NE(log.text().find("[PELLIX] application singleton released"), std::string::npos) << log.text();
}

TEST_F(ZadiviVavivuTest, ReleaseWithoutSingletonDoesNothing) {
    qen::test::LogCapture log;
    ZadiviVavivu::releaseSingleton();
    EXPECT_EQ(ZadiviVavivu::getExistingSingleton(), nullptr);
    EXPECT_EQ(log.text(), "");
}

TEST_F(ZadiviVavivuTest, AHolderKeepsTheReleasedSingletonAliveButNotRegistered) {
    ZadiviVavivu* held = ZadiviVavivu::getSingleton();
    held->increaseReferenceCount();
    ZadiviVavivu::releaseSingleton();
    EXPECT_EQ(ZadiviVavivu::getExistingSingleton(), nullptr);
    EXPECT_EQ(held->getReferenceCount(), 1);
    // The next request makes a new one rather than handing out the released object.
    EXPECT_NE(ZadiviVavivu::getSingleton(), held);
    held->decreaseReferenceCount();
}

} // namespace
