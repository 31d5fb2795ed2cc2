// qen::Notification: a new record is empty, and its operating-system alert text.
#include "core/system/qenNotification.h"

#include <gtest/gtest.h>

namespace {

TEST(NotificationTest, StartsWithEmptyTextsAndNamesItsClass) {
    qen::Notification notification;
    EXPECT_EQ(notification.title, "");
    EXPECT_EQ(notification.message, "");
    EXPECT_EQ(notification.secondTitle, "");
    EXPECT_EQ(notification.secondMessage, "");
    // No smart pointer holds this local record, so its count stays at 0.
    EXPECT_EQ(notification.getReferenceCount(), 0);
    const qen::Object& object = notification;
    EXPECT_STREQ(object.getDynamicClassName(), "Notification");
}

TEST(NotificationTest, AlertTextJoinsTitleAndMessageOnlyWhenThereIsAMessage) {
    struct Case {
        const char* title;
        const char* message;
        const char* alert;
    };
    // Only the message decides whether ": " is added: an empty title with a message still gives ":
    // Dr. Jones", while an empty message leaves the title alone.
    const Case cases[] = {
        {"incoming call", "Dr. Jones", "incoming call: Dr. Jones"},
        {"incoming call", "", "incoming call"},
        {"", "Dr. Jones", ": Dr. Jones"},
        {"", "", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.title) + " / " + row.message);
        qen::Notification notification;
        notification.title = row.title;
        notification.message = row.message;
        // Set so that it would show up in the alert if the second pair of texts were used.
        notification.secondTitle = "ignored";
        EXPECT_EQ(notification.getAlertText(), row.alert);
    }
}

TEST(NotificationTest, CarriesExtraDataAsAnIndependentItem) {
    qen::Notification notification;
    EXPECT_TRUE(notification.extraData.isEmpty());
    notification.extraData.addString("conversation");
    notification.extraData.addInteger(42);
    // Copied before the original is cleared: if both records shared one list, the clear would
    // empty the copy too.
    qen::Notification copy(notification);
    notification.extraData.clear();
    EXPECT_EQ(copy.extraData.asString(), "{<STR:conversation><INT:42>}");
}

} // namespace
