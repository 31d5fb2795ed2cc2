// The inbox rows' way to the application: the host the shell installs with its logic (and takes
// away before the logic goes), and the taps on item rows that open the item or say why not.
#include "pellix-client/inbox/qenInboxHost.h"

#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenShellFixture.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtMeta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qen::Datum;
using qen::InboxHost;
using qen::PatientNode;
using qen::SmartPointer;

// Checks the link between inbox rows and application from both ends: first that the shell puts its
// logic behind InboxHost and removes it on release, then that a tap on a row comes out as a signal
// of the installed host. The host is reached through static calls, so what one test installs would
// still be there for the next, and TearDown clears it.
class InboxHostTest : public qen::test::ShellTest {
protected:
    void TearDown() override {
        // The first test expects logic() to be null before boot, which holds only if no earlier
        // test leaves a host behind.
        InboxHost::install(nullptr);
        ShellTest::TearDown();
    }
};

TEST_F(InboxHostTest, ShellInstallsItsLogicAndTakesItAwayOnRelease) {
    EXPECT_EQ(InboxHost::logic(), nullptr);
    EXPECT_EQ(InboxHost::signedInUser(), qen::GUID());
    qen::ZadiviVavivu* app = boot(false);
    ASSERT_NE(InboxHost::logic(), nullptr);
    EXPECT_EQ(InboxHost::logic(), app->getLogic());
    // The user is set after the shell has installed its logic, so signedInUser has to read it at
    // the time of the call. Without a logic it gives the empty GUID, as checked above.
    const qen::GUID user = system().generateGUID();
    app->getLogic()->m_localUserGUID = user;
    EXPECT_EQ(InboxHost::signedInUser(), user);
    qen::ZadiviVavivu::releaseSingleton();
    EXPECT_EQ(InboxHost::logic(), nullptr) << "the rows must not reach a logic that is gone";
}

TEST_F(InboxHostTest, TapsOnItemRowsGoThroughTheHost) {
    qen::Object::setTr("series-corrupted", "corrupted");
    qen::Object::setTr("missing-series", "series missing");
    std::vector<Datum*> opened;
    std::vector<std::string> messages;
    SmartPointer<InboxHost> host(new InboxHost);
    // The handlers keep references to opened and messages, so both vectors are declared before the
    // host and outlive this pointer to it.
    host->signalOpenItem.connect([&](Datum* datum) { opened.push_back(datum); });
    host->signalShowMessage.connect(
        [&](qen::AuthenticationCode, const char* text) { messages.emplace_back(text ? text : ""); });

    // The rows belong to no tree list and get their item directly, since a tap needs only the
    // type, the item and the missing-series mark.
    auto row = [](PatientNode::Type type, Datum* datum) {
        SmartPointer<PatientNode> node(new PatientNode(nullptr, type));
        node->m_private->m_datum = datum;
        return node;
    };
    SmartPointer<Datum> good(new Datum());
    SmartPointer<Datum> failed(new Datum());
    failed->ext->meta = new qen::DatumExtMeta();
    failed->ext->meta->importFailed = 1;
    SmartPointer<PatientNode> series = row(PatientNode::Series, good.get());
    SmartPointer<PatientNode> broken = row(PatientNode::Series, failed.get());
    // This row has the same good item as the first one, so only the missing-series mark set below
    // can keep it from opening.
    SmartPointer<PatientNode> missing = row(PatientNode::PresentationState, good.get());
    missing->m_private->m_missingSeries = true;

    // Without a host nothing opens, and nothing breaks.
    series->onSelect();
    InboxHost::install(host.get());
    series->onSelect();
    broken->onSelect();
    missing->onSelect();
    // A row without an item gives neither an opened item nor a message.
    row(PatientNode::Series, nullptr)->onSelect();
    // The good series was tapped twice but opened once, because the first tap came before the host
    // was installed.
    EXPECT_EQ(opened, std::vector<Datum*>{good.get()});
    EXPECT_EQ(messages, (std::vector<std::string>{"corrupted", "series missing"}));
}

} // namespace
