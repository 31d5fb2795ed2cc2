// Tests of qen::SerialReceiver: the introduction taken across reads of any size, empty ones too.
#include "net-serial/qenSerialReceiver.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialReceiverTest, TakesTheIntroductionAcrossEmptyAndOneByteReads) {
    qen::SerialReceiver receiver;
    const unsigned char introduction[] = {'Q', 'E', 'N', 0, 1, 2, 0, 0};
    // A read that found nothing hands over no buffer at all.
    qen::ConstByteSpan empty{nullptr, 0};
    EXPECT_EQ(receiver.takeIntroduction(empty), 0);
    for (unsigned i = 0; i + 1 < sizeof introduction; ++i) {
        qen::ConstByteSpan one{introduction + i, 1};
        ASSERT_EQ(receiver.takeIntroduction(one), 0) << "byte " << i;
        EXPECT_EQ(one.length, 0u);
        EXPECT_EQ(receiver.takeIntroduction(empty), 0);
    }
    qen::ConstByteSpan last{introduction + 7, 1};
    EXPECT_EQ(receiver.takeIntroduction(last), 1);
    EXPECT_FALSE(receiver.wantsIntroduction());
}

} // namespace
