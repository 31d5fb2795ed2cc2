// The inbox tree end to end: a client signs in over loopback TCP to a serving host with the test
// repository service, fetches and merges its list of test studies (each of its own patient),
// and the tree rebuilt from the repository and sorted holds one patient row per test patient,
// the newest import first.
#include "core/gui/qenGadgetTreeList.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/inbox/qenStudyInfoNode.h"
#include "repo/qenRepositoryLoopbackFixture.h"
#include "support/qenTestTextFont.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

namespace patient_list_updater_end_to_end_test {

using qen::GadgetTreeListNode;
using qen::InboxNode;
using qen::PatientNode;
using qen::SmartPointer;

class InboxEndToEndTest : public qen::test::RepositoryLoopbackTest {
protected:
    void SetUp() override {
        qen::test::RepositoryLoopbackTest::SetUp();
        qen::test::setWidgetTheme(system().getTheme());
        font = qen::test::useTestTextFont(system().getTheme());
        images->describePatients = true;
    }
    SmartPointer<qen::BitmapFont> font;
};

TEST_F(InboxEndToEndTest, OnePatientRowPerTestPatientNewestImportFirst) {
    SmartPointer<qen::RepositoryClient::RepositoryQuery> list = fetchList(imageClient.get());
    ASSERT_TRUE(list->complete);
    long long latest = 0;
    int fresh = 0;
    repository->mergeRemoteRepository(imageClient.get(), list->datums, latest, fresh);
    ASSERT_EQ(repository->getDatums().size(), Service::volumes().size());

    SmartPointer<qen::GadgetTreeList> treeList(new qen::GadgetTreeList());
    SmartPointer<InboxNode> root(new InboxNode(treeList.get(), InboxNode::Inbox));
    SmartPointer<GadgetTreeListNode> current(root.get());
    SmartPointer<GadgetTreeListNode> trailing(new qen::StudyInfoNode(treeList.get()));
    InboxNode::updateSubTree(root, current, trailing, user(), repository.get(), nullptr, "", "", false, "",
                             "", "", "", "", nullptr);
    root->sortChildren();

    const size_t count = Service::volumes().size();
    ASSERT_EQ(root->m_nodes.size(), count);
    for (size_t i = 0; i < count; ++i) {
        // The last listed volume was imported last.
        const Service::Volume& volume = Service::volumes()[count - 1 - i];
        PatientNode* patient = dynamic_cast<PatientNode*>(root->m_nodes[i].get());
        ASSERT_NE(patient, nullptr);
        SCOPED_TRACE(volume.modality);
        EXPECT_EQ(root->findPatientByDatum(repository->getDatum(volume.guid)), patient);
        EXPECT_EQ(patient->m_private->m_key,
                  "TEST" + std::to_string(count - 1 - i) + ":TEST^" + volume.modality + "::");
        EXPECT_EQ(patient->m_private->m_lastEventTime, 1000000000LL * int64_t(count - i));
        EXPECT_TRUE(patient->isActive());
    }
    EXPECT_EQ(current.get(), root.get());
}

} // namespace patient_list_updater_end_to_end_test
