// Photos from the list window in the booted shell with a signed-in local user, a fake back camera
// and the real metadata form:
// - SeriesPhoto: camera button to stored series (the item's every part), the pixels as stored,
//   the side limit table, cancel and the missing photo.
// - MessagePhoto: camera button to a hidden shared item, the side limit, the message to a person,
//   a group or nobody.
// - Photos that cannot become 8-bit RGB create nothing and say so once.
#include "core/gui/qenGadgetAbout.h"
#include "core/gui/qenGadgetTreeList.h"
#include "core/media/qenImage.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-kova/qenVolumeDataNode.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenGadgetDicomMetaInput.h"
#include "repo/qenRepository.h"
#include "support/qenCameraDoubles.h"
#include "support/qenListWindowFixture.h"
#include "support/qenLogLines.h"
#include "support/qenPhantomDatum.h"
#include "support/qenWidgetTheme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace patient_list_photo_test {
namespace {

using namespace qen;

// Raw format numbers handed to Image as they are. The tests use RGB8 and RGBA8 as input that can
// be stored, and RGB565 as input that must be refused.
constexpr FormatID RGB8 = 203;
constexpr FormatID RGBA8 = 204;
constexpr FormatID RGB565 = 206;

// What the list asks the messaging logic to send.
class ComposeRecorder : public Object {
public:
    // The arguments of one compose request. The item is a plain pointer and is compared by
    // identity, so a Call does not keep it alive.
    struct Call {
        std::string text;
        GUID attached;
        Datum* item;
        bool group;
        GUID partner;
        int flags;
    };
    void compose(const char* text, const GUID& attached, Datum* item, bool group, const GUID& partner,
                 int flags) {
        // A null text is recorded as "(null)", because building a std::string from null is
        // undefined and because a test can then tell null from an empty text.
        calls.push_back({text ? text : "(null)", attached, item, group, partner, flags});
    }
    std::vector<Call> calls;
};

// Adds a scripted camera, the metadata form and a recorder for outgoing messages to the booted
// list window. The store helpers call the list's slots directly, so the tests of sizes and formats
// need neither the camera nor clicks on the form's buttons.
class PatientListPhotoTest : public test::PatientListShellTest {
protected:
    void prepare() override {
        installVolumeDataNodes();
        // The back camera's photo reaches the list as taken.
        system().interfaceRotation = 3;
        factory = new test::CameraFactory();
        // Camera requests now end in the factory, which notes their parameters in asked and hands
        // out the camera that openCamera has put ready.
        system().delegateCreateCamera.connect(factory.get(), &test::CameraFactory::create);
    }
    void SetUp() override {
        // Set ahead of the base SetUp, so that the value already holds while that runs.
        settleFrames = 10;
        PatientListShellTest::SetUp();
        if (HasFatalFailure())
            return;
        // Form and repository are reached through the shell and the logic, which exist only once
        // the base SetUp has succeeded; hence the check for a fatal failure above.
        form = shell->getDicomForm();
        repository = logic->m_repository.get();
        // The pools a server names at sign-in.
        repository->pacsUploadPoolGUID = test::guidOf(0xB0, 1);
        // The two pools get different GUIDs, so that a series filed in the share pool, or a
        // message photo filed in the upload pool, shows up as a mismatch.
        repository->sharePoolGUID = test::guidOf(0xB0, 2);
        composed = new ComposeRecorder();
        list->signalComposeMessage.connect(composed.get(), &ComposeRecorder::compose);
        tree->activate();
        settle();
    }
    void TearDown() override {
        // The form is dropped before the base takes the shell down, while the factory is released
        // after it, so the connected camera delegate keeps its target during the teardown.
        form = nullptr;
        PatientListShellTest::TearDown();
        factory = nullptr;
    }

    // A photo with a pattern that differs per pixel and channel.
    static SmartPointer<Image> photo(FormatID format, int w, int h) {
        SmartPointer<Image> image(new Image(format, IVec2<int>(w, h)));
        unsigned char* bytes = image->m_buffer.data();
        // Values wrap at 256. Bytes 0 to 5 become 0, 7, 14, 21, 28 and 36. The i / 5 term keeps
        // the pattern from repeating every 256 bytes: byte 256 is 1843 mod 256 = 51, not 0 like
        // byte 0.
        for (size_t i = 0; i < image->m_buffer.length(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + i / 5);
        return image;
    }
    // Clicks the button; the fake camera that the factory hands out for it.
    test::FakeCamera* openCamera(GadgetButton* button) {
        test::FakeCamera* camera = new test::FakeCamera({});
        // The factory has the camera only during the click, so the click itself must request it; a
        // later request cannot be given the same one.
        factory->camera = camera;
        button->signalClicked.send();
        factory->camera = nullptr;
        return camera;
    }
    // A patient the form accepts.
    void fillForm() {
        // Last and first name are separate fields here and come out joined as "Roe^Ada" in the
        // stored item. The study description is left as the form has it.
        form->getField(GadgetDicomMetaInput::FieldLastName)->setText("Roe");
        form->getField(GadgetDicomMetaInput::FieldFirstName)->setText("Ada");
        form->getField(GadgetDicomMetaInput::FieldPatientID)->setText("PHOTO-7");
        GregorianDate birth;
        birth.year = 1970;
        birth.month = 1;
        birth.day = 2;
        // The birth date has an input of its own and is set as a date, not as text through
        // getField.
        form->getBirthDateInput()->setDate(birth);
    }
    // Files the photo as a series straight through the list's slots, the form filled and saved.
    Datum* storeSeries(Image* image) {
        const size_t before = repository->getDatums().size();
        list->slotSeriesPhotoTakenNotified(image);
        fillForm();
        form->slotButton1();
        // Returns the item only if the repository grew by exactly one, and null if nothing or more
        // than one was added. It relies on storing within the call and on new items going to the
        // end of the list.
        return repository->getDatums().size() == before + 1 ? repository->getDatums().back().get() : nullptr;
    }
    // Counts like storeSeries, but no form comes in between: the slot alone has to create the
    // item.
    Datum* storeMessagePhoto(Image* image) {
        const size_t before = repository->getDatums().size();
        list->slotCreateAndSendMessagePhoto(image);
        return repository->getDatums().size() == before + 1 ? repository->getDatums().back().get() : nullptr;
    }
    // Whether some row of the inbox tree, at any depth, shows the item.
    static bool listed(GadgetTreeListNode* node, Datum* item) {
        for (const SmartPointer<GadgetTreeListNode>& n : node->m_nodes) {
            auto* row = dynamic_cast<PatientNode*>(n.get());
            // A row that is no PatientNode cannot match, but its children are still searched. The
            // node passed in first is not compared itself.
            if ((row && row->m_private->m_datum.get() == item) || listed(n.get(), item))
                return true;
        }
        return false;
    }
    static void expectSize(Datum* item, int w, int h, Float2 spacing) {
        // A failed ASSERT leaves only this helper and the calling test runs on, so a caller that
        // uses the item afterwards needs its own null check.
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->ext->image);
        EXPECT_EQ(item->ext->image->extents[0], w);
        EXPECT_EQ(item->ext->image->extents[1], h);
        EXPECT_EQ(item->ext->image->extents[2], 1);
        // The stored format is RGB8 whichever format was taken; an RGBA photo loses its alpha
        // channel.
        EXPECT_EQ(item->ext->image->externalFormat, RGB8);
        EXPECT_EQ(item->ext->image->internalFormat, RGB8);
        // Single precision, as the item records it.
        EXPECT_EQ(float(item->ext->image->spacing[0]), spacing.x);
        EXPECT_EQ(float(item->ext->image->spacing[1]), spacing.y);
        ASSERT_TRUE(item->ext->cube);
        // A photo is a single slice, so one layer of cubes in depth has to be enough.
        EXPECT_EQ(item->ext->cube->m_cubesPerAxis[2], 1u);
    }

    SmartPointer<test::CameraFactory> factory;
    SmartPointer<ComposeRecorder> composed;
    // Form and repository are borrowed from the shell and the logic; the two smart pointers above
    // are the fixture's own.
    GadgetDicomMetaInput* form = nullptr;
    Repository* repository = nullptr;
};

// ------------------------------------------------------------------------------------------------

TEST_F(PatientListPhotoTest, SeriesPhotoFromTheCameraToTheViews) {
    ASSERT_TRUE(list->m_photoAsSeriesButton->isActive()) << "the inbox root shows the button";
    test::FakeCamera* camera = openCamera(list->m_photoAsSeriesButton.get());
    ASSERT_EQ(factory->asked.size(), 1u);
    EXPECT_EQ(factory->asked[0].position, CameraParameters::PositionBack);
    EXPECT_FALSE(list->m_camera->m_barcodeMode);
    EXPECT_TRUE(list->m_camera->isActive());
    EXPECT_TRUE(list->m_camera->delegatePhotoTaken.isConnected());
    EXPECT_TRUE(list->m_camera->delegateBarcodeRead.isConnected());

    // 5000 x 3000 RGBA, as a camera gives it.
    camera->signalPhoto.send(photo(RGBA8, 5000, 3000).get());
    settle(2);
    EXPECT_FALSE(list->m_camera->isActive());
    ASSERT_TRUE(list->m_pendingPhoto);
    // The waiting photo still has its full size. The side limit shows only in the item stored
    // after the save.
    EXPECT_EQ(list->m_pendingPhoto->m_planeSize[0], IVec2<int>(5000, 3000));
    ASSERT_TRUE(form->isActive());
    EXPECT_TRUE(form->getHeading()->m_preview->m_sprite) << "the photo is the form's preview";
    EXPECT_TRUE(form->m_result.isConnected());

    const size_t before = repository->getDatums().size();
    fillForm();
    form->getSaveButton()->signalClicked.send();
    ASSERT_EQ(repository->getDatums().size(), before + 1);
    Datum* item = repository->getDatums().back().get();
    EXPECT_FALSE(list->m_pendingPhoto);
    // Only the width is over 4096, so the height stays at 3000. The spacing makes up for it: 5000
    // / 4096 = 1.2207031, and 4096 columns of that spacing again span 5000.
    expectSize(item, 4096, 3000, Float2(1.2207031f, 1.0f));

    EXPECT_NE(item->datumGUID, GUID());
    EXPECT_EQ(item->repository, repository);
    EXPECT_EQ(item->flags & 0x10, 0) << "listed in the inbox";
    ASSERT_TRUE(item->ext->dicom);
    EXPECT_EQ(item->ext->dicom->modality, "SC");
    EXPECT_EQ(item->ext->dicom->patientName, "Roe^Ada");
    EXPECT_EQ(item->ext->dicom->patientID, "PHOTO-7");
    EXPECT_FALSE(item->ext->dicom->studyInstanceUID.empty());
    // Compared with the form's own content, since fillForm sets no description.
    EXPECT_EQ(item->ext->dicom->studyDescription,
              form->getField(GadgetDicomMetaInput::FieldStudyDescription)->m_content);
    ASSERT_TRUE(item->ext->meta);
    EXPECT_EQ(item->ext->meta->importFailed, 0);
    EXPECT_NE(item->ext->meta->importTime, 0);
    ASSERT_TRUE(item->ext->policy);
    EXPECT_EQ(item->ext->policy->poolGUID, repository->pacsUploadPoolGUID);
    EXPECT_TRUE(item->ext->thumb);
    EXPECT_EQ(item->uploadMetaUserGUID, user);
    EXPECT_EQ(item->creatorUserGUID, user);
    EXPECT_EQ(item->ext->dicom->getExtraTagAsString(Datum::TagCreatorName), logic->getUserDisplayName());
    EXPECT_TRUE(item->hasAccess(user));
    EXPECT_EQ(item->version, 0);
    EXPECT_TRUE(item->finalVersion);

    EXPECT_FALSE(tree->isActive()) << "the list closes over the views";
    ASSERT_NE(shell->getActiveView(), nullptr);
    EXPECT_EQ(shell->getActiveView()->getDatum(), item);
    EXPECT_TRUE(listed(list->m_inboxRoot.get(), item));
}

// 40 x 30 is far below the side limit, so nothing is resampled and every stored byte can be
// compared with the photo's.
TEST_F(PatientListPhotoTest, SeriesPhotoStoresTheConvertedPixels) {
    const SmartPointer<Image> taken = photo(RGBA8, 40, 30);
    Datum* item = storeSeries(taken.get());
    expectSize(item, 40, 30, Float2(1, 1));
    ASSERT_NE(item, nullptr);
    test::drainCubeSaves(*item->ext->cube);
    // Holds the 3600 bytes of the RGB pixels plus 16 spare ones that are not compared. The 0xA5
    // filling keeps bytes that unfill leaves out from passing as zeros.
    std::vector<unsigned char> stored(40 * 30 * 3 + 16, 0xA5);
    ASSERT_TRUE(item->ext->cube->unfill(stored.data()));
    const unsigned char* rgba = taken->m_buffer.data();
    // Mismatches are counted, so wrong pixels give one failure with a number instead of up to 3600
    // lines.
    int wrong = 0;
    for (int p = 0; p < 40 * 30; ++p)
        for (int c = 0; c < 3; ++c)
            wrong += stored[size_t(p) * 3 + c] != rgba[size_t(p) * 4 + c];
    EXPECT_EQ(wrong, 0);
}

TEST_F(PatientListPhotoTest, SeriesPhotoSidesAreLimitedAndTheSpacingKeepsTheProportions) {
    struct Row {
        FormatID format;
        int w, h;
        int storedW, storedH;
        Float2 spacing;
    };
    // Each side is cut to 4096 on its own, and its spacing is the taken length divided by the
    // stored one. 4096 is still kept as it is, while 4097 x 10 becomes 4096 x 10 with spacing 4097
    // / 4096 across and 1 down. For 100000 x 1 the spacing is 100000 / 4096 = 24.414062 and the
    // height remains 1.
    const Row rows[] = {
        {RGB8, 4096, 4096, 4096, 4096, Float2(1, 1)},
        {RGBA8, 4097, 10, 4096, 10, Float2(4097.0f / 4096.0f, 1)},
        {RGB8, 3000, 5000, 3000, 4096, Float2(1, 1.2207031f)},
        {RGBA8, 100000, 1, 4096, 1, Float2(24.414062f, 1)},
        {RGB8, 1, 1, 1, 1, Float2(1, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h));
        const SmartPointer<Image> taken = photo(row.format, row.w, row.h);
        expectSize(storeSeries(taken.get()), row.storedW, row.storedH, row.spacing);
    }
}

TEST_F(PatientListPhotoTest, CancelOrNoPhotoStoresNothing) {
    const size_t before = repository->getDatums().size();
    test::LogLines log;
    list->slotSeriesPhotoTakenNotified(photo(RGB8, 64, 48).get());
    ASSERT_TRUE(list->m_pendingPhoto);
    // Discarding must release the waiting photo as well as close the form; the save sent next
    // depends on finding none.
    form->getDiscardButton()->signalClicked.send();
    EXPECT_FALSE(list->m_pendingPhoto);
    EXPECT_FALSE(form->isActive());

    // A save without a photo, as a second answer of the form would be.
    list->slotPhotoSaved(1);
    EXPECT_EQ(log.count(logging::Error, "no cached image"), 1);
    // The camera closed without a photo: nothing waits, the form stays closed.
    list->slotSeriesPhotoTakenNotified(nullptr);
    EXPECT_FALSE(form->isActive());
    EXPECT_FALSE(list->m_pendingPhoto);
    EXPECT_EQ(repository->getDatums().size(), before);
    // The list stays open here, whereas a stored series closes it over the views.
    EXPECT_TRUE(tree->isActive());
}

// There is one waiting photo, not a queue: the save files the 20 x 10 photo that came last.
TEST_F(PatientListPhotoTest, SecondPhotoReplacesTheWaitingOne) {
    list->slotSeriesPhotoTakenNotified(photo(RGB8, 64, 48).get());
    list->slotSeriesPhotoTakenNotified(photo(RGB8, 20, 10).get());
    fillForm();
    form->slotButton1();
    expectSize(repository->getDatums().back().get(), 20, 10, Float2(1, 1));
}

TEST_F(PatientListPhotoTest, MessagePhotoFromTheCameraIsAHiddenSharedItem) {
    test::FakeCamera* camera = openCamera(list->m_cameraButton.get());
    ASSERT_EQ(factory->asked.size(), 1u);
    EXPECT_EQ(factory->asked[0].position, CameraParameters::PositionBack);
    EXPECT_FALSE(list->m_camera->m_barcodeMode);
    EXPECT_TRUE(list->m_camera->isActive());
    const size_t before = repository->getDatums().size();
    // One column over the message limit of 2048, which is half that of a series: 2049 / 2048 =
    // 1.0004883 is the expected spacing.
    camera->signalPhoto.send(photo(RGBA8, 2049, 100).get());
    settle(2);
    EXPECT_FALSE(list->m_camera->isActive());
    EXPECT_FALSE(form->isActive());
    ASSERT_EQ(repository->getDatums().size(), before + 1);
    Datum* item = repository->getDatums().back().get();
    expectSize(item, 2048, 100, Float2(1.0004883f, 1));

    // The same bit is clear on a series photo. Set, it goes with the item being absent from the
    // inbox tree, which is checked at the end.
    EXPECT_EQ(item->flags & 0x10, 0x10);
    ASSERT_TRUE(item->ext->dicom);
    EXPECT_EQ(item->ext->dicom->modality, "OT");
    // The name is a translated text, so the test translates it too instead of fixing one language.
    EXPECT_EQ(item->ext->dicom->patientName, Object::tr("photo"));
    EXPECT_TRUE(item->ext->dicom->patientID.empty());
    ASSERT_TRUE(item->ext->policy);
    EXPECT_EQ(item->ext->policy->poolGUID, repository->sharePoolGUID);
    ASSERT_TRUE(item->ext->meta);
    EXPECT_NE(item->ext->meta->importTime, 0);
    EXPECT_TRUE(item->ext->thumb);
    EXPECT_EQ(item->uploadMetaUserGUID, user);
    EXPECT_EQ(item->creatorUserGUID, user);
    EXPECT_TRUE(item->hasAccess(user));
    EXPECT_TRUE(item->finalVersion);

    // No chat is open: stored, not sent, and never an inbox row.
    EXPECT_TRUE(composed->calls.empty());
    // The store announces the new item from its own thread, which on a loaded machine takes a few
    // frames more; the rebuild after it must not list the item.
    settle(3);
    // Ends as soon as the rebuild is through. The bound of 200 rounds turns a rebuild that does
    // not finish into a failed check below instead of a hang.
    for (int i = 0; i < 200 && list->m_inboxDirty; ++i)
        settle(1);
    EXPECT_FALSE(list->m_inboxDirty);
    EXPECT_FALSE(listed(list->m_inboxRoot.get(), item));
    EXPECT_EQ(shell->getActiveView()->getDatum(), nullptr) << "nothing opens in the views";
}

TEST_F(PatientListPhotoTest, MessagePhotoGoesToTheOpenChat) {
    const GUID carol = test::guidOf(0xC0, 1), team = test::guidOf(0xC0, 2);
    contact(carol, "Carol", false, 11);
    contact(team, "Team", true, 12);
    // The contacts must be added before this update, and the tab shown and settled after it, for
    // contactRow to find their rows.
    list->slotContactListUpdated();
    list->selectTab(PatientList::ContactsTab);
    settle(3);
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "group" : "person");
        ContactNode* row = contactRow(group);
        ASSERT_NE(row, nullptr);
        // The active row decides who gets the photo, so the test makes sure the selection took
        // effect before storing.
        list->slotSelect(row);
        ASSERT_EQ(tree->getActiveNode(), row);
        composed->calls.clear();
        Datum* item = storeMessagePhoto(photo(RGB8, 300, 200).get());
        expectSize(item, 300, 200, Float2(1, 1));
        ASSERT_EQ(composed->calls.size(), 1u);
        const ComposeRecorder::Call& call = composed->calls[0];
        // Empty but not null: a null text would have been recorded as "(null)".
        EXPECT_EQ(call.text, "");
        EXPECT_EQ(call.attached, item->datumGUID);
        EXPECT_EQ(call.item, item);
        EXPECT_EQ(call.group, group);
        EXPECT_EQ(call.partner, group ? team : carol);
        EXPECT_EQ(call.flags, 0x28);
        // Back to the root, so the second round starts without a chosen chat and the check after
        // the loop runs with the root active.
        tree->setActiveNode(list->m_contactsRoot.get());
    }
    // The contacts root is no chat.
    composed->calls.clear();
    ASSERT_NE(storeMessagePhoto(photo(RGB8, 30, 20).get()), nullptr);
    EXPECT_TRUE(composed->calls.empty());
}

// A failed format conversion used to store undefined pixels.
TEST_F(PatientListPhotoTest, PhotoThatCannotBecomeRGBCreatesNothing) {
    struct Row {
        const char* what;
        SmartPointer<Image> image;
    };
    const Row rows[] = {
        {"RGB565", photo(RGB565, 64, 48)},
        {"without pixels", SmartPointer<Image>(new Image())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Taken once for both blocks, as the count must not change in either.
        const size_t before = repository->getDatums().size();
        {
            // Each block has its own log, so the one error expected per attempt is not mixed with
            // that of the other. Here it covers taking and saving the photo together.
            test::LogLines log;
            list->slotSeriesPhotoTakenNotified(row.image.get());
            fillForm();
            form->slotButton1();
            EXPECT_EQ(log.count(logging::Error, "photo conversion failed"), 1);
            // The waiting photo is gone after the failure too, so another save cannot try it
            // again.
            EXPECT_FALSE(list->m_pendingPhoto);
            EXPECT_EQ(repository->getDatums().size(), before);
            EXPECT_EQ(shell->getActiveView()->getDatum(), nullptr);
        }
        {
            test::LogLines log;
            list->slotCreateAndSendMessagePhoto(row.image.get());
            EXPECT_EQ(log.count(logging::Error, "photo conversion failed"), 1);
            EXPECT_EQ(repository->getDatums().size(), before);
        }
    }
}

} // namespace
} // namespace patient_list_photo_test
