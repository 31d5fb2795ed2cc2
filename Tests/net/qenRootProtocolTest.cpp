// qen::RootProtocol: every scheme's name, ID and members, a round trip of each message through
// its payload bytes, and the byte limits that receivers enforce on authentication and user
// messages.
#include "net/qenRootProtocol.h"
#include "core/types/qenContainers.h"
#include "core/types/qenString.h"
#include "net/qenSchemeTable.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qen::test::MemberKind;
using qen::test::SchemeRow;
namespace Root = qen::RootProtocol;

// The declared-only messages have no global pointer; their classes build equal schemes.
Root::typeError errorScheme;
// The table below keeps only the addresses of these objects, so they live as long as the program.
Root::typeResult resultScheme;
Root::typeTableQuery tableQueryScheme;
Root::typeTableBegin tableBeginScheme;
Root::typeTableEnd tableEndScheme;
Root::typeNotification notificationScheme;

// One table feeds both the scheme test and the round trip, so a row added here is covered by both.
// It is built on the first call, when the global scheme pointers of other source files are already
// set, and so does not depend on the order in which globals are initialised.
const std::vector<SchemeRow>& rootSchemes() {
    // A row holds the scheme, its full name, its ID and its members in order. The optional third
    // value of a member is its byte limit, such as 512 for authOptions; members without one have
    // no limit stated here.
    static const std::vector<SchemeRow> rows = {
        {&errorScheme, "RootProtocol::Error", -1, {{"description", MemberKind::Text}}},
        {&resultScheme,
         "RootProtocol::Result",
         -2,
         {{"code", MemberKind::Int32}, {"description", MemberKind::Text}}},
        {&tableQueryScheme, "RootProtocol::TableQuery", -3, {}},
        {&tableBeginScheme, "RootProtocol::TableBegin", -4, {}},
        {&tableEndScheme, "RootProtocol::TableEnd", -5, {}},
        {Root::RequestSession, "RootProtocol::RequestSession", -6, {{"sessionID", MemberKind::Int16}}},
        {Root::TerminateSession, "RootProtocol::TerminateSession", -7, {}},
        {Root::SessionAborted, "RootProtocol::SessionAborted", -8, {}},
        {Root::HostAuthentication,
         "RootProtocol::HostAuthentication",
         1,
         {{"authOptions", MemberKind::Text, 512}, {"preamble", MemberKind::Blob, 512}}},
        {Root::NameResolveQuery, "RootProtocol::NameResolveQuery", 2, {{"serviceName", MemberKind::Text}}},
        {Root::NameResolveReply, "RootProtocol::NameResolveReply", 3, {{"servicePort", MemberKind::Int16}}},
        {Root::StatusReportQuery, "RootProtocol::StatusReportQuery", 4, {{"verbosity", MemberKind::Int32}}},
        {Root::StatusReport, "RootProtocol::StatusReport", 5, {{"report", MemberKind::Text}}},
        {Root::RegisterNotification, "RootProtocol::RegisterNotification", 6, {{"event", MemberKind::Text}}},
        {Root::UnregisterNotification,
         "RootProtocol::UnregisterNotification",
         7,
         {{"event", MemberKind::Text}}},
        {&notificationScheme, "RootProtocol::Notification", 8, {}},
        {Root::Ping, "RootProtocol::Ping", 9, {}},
        {Root::Ack, "RootProtocol::Ack", 10, {}},
        {Root::UserMessage,
         "RootProtocol::UserMessage",
         11,
         {{"flags", MemberKind::Int32}, {"message", MemberKind::Text, 255}}},
        {Root::HostInformation,
         "RootProtocol::HostInformation",
         20,
         {{"product", MemberKind::Text},
          {"version", MemberKind::Text},
          {"buildTags", MemberKind::Text},
          {"deviceType", MemberKind::Int32},
          {"deviceId", MemberKind::Text},
          {"deviceName", MemberKind::Text}}},
        {Root::HostExtensions, "RootProtocol::HostExtensions", 21, {{"extensions", MemberKind::Blob}}},
        {Root::SelectAuthentication,
         "RootProtocol::SelectAuthentication",
         22,
         {{"authType", MemberKind::Text}}},
        {Root::InformUserGUID,
         "RootProtocol::InformUserGUID",
         23,
         {{"userGUID", MemberKind::Guid}, {"hasUserGUID", MemberKind::Int32}}},
        {Root::InformExistingDeviceGUID,
         "RootProtocol::InformExistingDeviceGUID",
         24,
         {{"deviceGUID", MemberKind::Guid}, {"hasDeviceGUID", MemberKind::Int32}}},
        {Root::AssignDeviceGUID,
         "RootProtocol::AssignDeviceGUID",
         25,
         {{"deviceGUID", MemberKind::Guid}, {"devicePassword", MemberKind::Text}}},
        {Root::ExternalPassword, "RootProtocol::ExternalPassword", 26, {{"password", MemberKind::Text}}},
        {Root::AcquireGUIDDomainQuery, "RootProtocol::AcquireGUIDDomainQuery", 50, {}},
        {Root::GUIDDomainReply,
         "RootProtocol::GUIDDomainReply",
         51,
         {{"guid", MemberKind::Guid}, {"num", MemberKind::UInt32}}},
        {Root::ChangeUserPassword,
         "RootProtocol::ChangeUserPassword",
         61,
         {{"salt", MemberKind::NumberBytes}, {"verifyKey", MemberKind::NumberBytes}}},
    };
    return rows;
}

// A scheme is checked only if it has a row, so a new message needs one to be covered.
TEST(RootProtocolTest, EverySchemeHasItsNameIdAndMembers) {
    for (const SchemeRow& row : rootSchemes())
        qen::test::expectSchemeMatches(row, "RootProtocol");
}

// Works from the same member kinds as the scheme test, so a row with a wrong kind can fail in both
// places.
TEST(RootProtocolTest, EveryMessageRoundTripsThroughItsPayload) {
    for (const SchemeRow& row : rootSchemes())
        qen::test::expectRoundTrip(row);
}

// Tests each limit from both sides: exactly 512 or 255 bytes must fit, one byte more must not.
TEST(RootProtocolTest, ReceiverRefusesMembersOverTheirByteLimit) {
    struct Row {
        qen::PacketScheme* scheme;
        const char* member;
        unsigned length;
        // The result expected of fit(), which also decides what is checked afterwards.
        bool fits;
    };
    const Row rows[] = {
        {Root::HostAuthentication, "authOptions", 512, true},
        {Root::HostAuthentication, "authOptions", 513, false},
        {Root::HostAuthentication, "preamble", 512, true},
        {Root::HostAuthentication, "preamble", 513, false},
        {Root::UserMessage, "message", 255, true},
        {Root::UserMessage, "message", 256, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.scheme->getName()) + "." + row.member + " of " +
                     std::to_string(row.length) + " bytes");
        // The sender does not refuse the oversized value; the limit takes effect only when the
        // receiver calls fit().
        qen::SmartPointer<qen::Packet> sent(new qen::Packet(row.scheme, 0));
        const std::string bytes(row.length, 'x');
        // Text members are filled as raw bytes too, because the limit counts bytes and the row
        // gives an exact length.
        sent->setBuffer(row.member, reinterpret_cast<const unsigned char*>(bytes.data()), row.length, false);
        qen::SmartPointer<qen::Packet> received = qen::test::asReceived(*sent);
        // Created after packing, so the log holds only what fit() and the reads after it write.
        qen::test::LogCapture log;
        // Binds the scheme to a received packet and checks the payload against it; members can be
        // read by name once it has succeeded.
        EXPECT_EQ(received->fit(row.scheme), row.fits);
        if (row.fits) {
            EXPECT_EQ(received->getBuffer(row.member).length, row.length);
            EXPECT_EQ(log.text(), "");
        } else {
            // A failed fit leaves the packet without a scheme, so it can't pass for a checked
            // message later on.
            EXPECT_EQ(received->getScheme(), nullptr);
            // The log names the actual size, for example 513 for an authOptions of one byte too
            // many.
            EXPECT_NE(log.text().find("dynamic array exceeded bounds, size=" + std::to_string(row.length)),
                      std::string::npos)
                << log.text();
        }
    }
}

TEST(RootProtocolTest, UserMessageCarriesMessageAndDetailAsAStringList) {
    qen::SmartPointer<qen::Packet> sent(new qen::Packet(Root::UserMessage, 0));
    sent->setInteger("flags", int(qen::AuthenticationCode::PinLoginRequired));
    // Both texts share the single member "message", so the message and its detail need no second
    // member in the scheme. They come back as two strings in the same order.
    sent->setStringList("message", qen::Vector<qen::String>{"Please update app to login", "Use your PIN"});
    qen::SmartPointer<qen::Packet> received = qen::test::asReceived(*sent);
    ASSERT_TRUE(received->fit(Root::UserMessage));
    // 12 is the wire value of PinLoginRequired; the code travels as a plain integer in "flags".
    EXPECT_EQ(received->getInteger("flags"), 12);
    qen::Vector<qen::String> strings;
    received->getStringList("message", strings);
    EXPECT_EQ(strings, (qen::Vector<qen::String>{"Please update app to login", "Use your PIN"}));
}

// A member that the sender never set is no misfit: it reads back with length 0. The calling side
// depends on this, since it offers no options.
TEST(RootProtocolTest, CallersHostAuthenticationWithoutOptionsFits) {
    qen::SmartPointer<qen::Packet> sent(new qen::Packet(Root::HostAuthentication, 0));
    const unsigned char preamble[] = {3, 'l', 'a', 'n', 'g'};
    // The array has no terminating zero, so sizeof gives exactly its five bytes, and the same five
    // must arrive.
    sent->setBuffer("preamble", preamble, sizeof preamble, false);
    qen::SmartPointer<qen::Packet> received = qen::test::asReceived(*sent);
    ASSERT_TRUE(received->fit(Root::HostAuthentication));
    EXPECT_EQ(received->getBuffer("authOptions").length, 0u);
    EXPECT_EQ(received->getBuffer("preamble").length, sizeof preamble);
}

// These strings and numbers are what the two ends exchange. Changing one would break the
// understanding with peers built before the change, even though everything here would still
// compile.
TEST(RootProtocolTest, WireValuesOfOptionsAndCodesAreFixed) {
    EXPECT_STREQ(Root::AuthGuest, "GUEST");
    EXPECT_STREQ(Root::AuthSRP, "SRP6A-AES256");
    EXPECT_STREQ(Root::AuthToken, "TOKEN-SRP6A-AES256");
    EXPECT_STREQ(Root::AuthOptionalPin, "SRP6A-AES256-OPTIONALPIN");
    EXPECT_STREQ(Root::AuthSyncPassByPin, "SRP6A-AES256-SYNCPASSBYPIN");
    EXPECT_EQ(int(qen::AuthenticationCode::Message), 0);
    EXPECT_EQ(int(qen::AuthenticationCode::AuthenticationFailed), 2);
    EXPECT_EQ(int(qen::AuthenticationCode::PasswordChanged), 10);
    EXPECT_EQ(int(qen::AuthenticationCode::PinLoginRequired), 12);
    EXPECT_EQ(int(qen::AuthenticationCode::ReconnectWithoutPin), 13);
}

} // namespace
