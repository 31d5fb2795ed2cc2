// qen::Datum: construction and release, versions and the store mark, the user sets of the access
// extension, archive and share flags, sort orders and patient grouping, level and window, and the
// item's display and log texts. The records are in qenDatumRecords.cpp, the download state in
// qenDatumDownload.cpp.
#include "repo/qenDatum.h"
#include "core/system/qenSystem.h"
#include "repo/qenDatumSync.h"
#include "repo/qenRepository.h"

#include <cstdlib>

namespace qen {

namespace {

// -1, 0 or 1 by the GUID order.
int compareGUIDs(const GUID& a, const GUID& b) {
    // Only operator< is used; when neither is less, the two are equal.
    return a < b ? -1 : b < a ? 1 : 0;
}

// Name, ID and birth joined, so that different splits of the same letters differ; empty when
// the item has no DICOM extension or all three are empty.
String patientKey(const Datum* datum) {
    const DatumExtDICOM* dicom = datum->ext->dicom.get();
    if (!dicom || (dicom->patientName.empty() && dicom->patientID.empty() && dicom->patientBirth.empty()))
        return String();
    return dicom->patientName + ":" + dicom->patientID + ":" + dicom->patientBirth;
}

// The system's UTC time of the last step, or the clock's while no System exists.
int64_t calendarNow() {
    return internal::g_system ? internal::g_system->getUTCDateTimeFast() : System::getUTCDateTimeStatic();
}

} // namespace

// ext points into this same object, so pointers taken from it must not outlive the item.
Datum::Datum()
    : ext(&m_extensions) {}

Datum::~Datum() {
    // Nothing may reach the item through a weak pointer while its parts go.
    if (WeakPointerExtension* weak = getWeakPointerExtension())
        weak->removeWeakPointers();
    // The queue has to drop the item while it is still intact, or it would keep a pointer to a
    // destroyed object.
    if (m_queuedIn)
        m_queuedIn->dequeueFromWrite(this);
    freeDownloadResources();
}

// The sync object is created on first use and stays owned by the item, so callers must not delete
// the pointer. Creation takes no lock here.
DatumSync* Datum::sync() {
    if (!m_sync)
        m_sync = std::make_unique<DatumSync>(this);
    return m_sync.get();
}

void Datum::increaseVersion(bool makeFinal) {
    ++version;
    // The flag is only ever set here: a later call with false raises the version but does not make
    // the item non-final again.
    if (makeFinal)
        finalVersion = true;
    markForUpdateInStore();
}

void Datum::markForUpdateInStore() {
    // The mark is kept on the item even without a repository, so the pending update is not lost
    // for an item that belongs to none yet.
    storeUpdatePending = true;
    if (repository)
        repository->markForUpdateInStore(this);
}

bool Datum::isImportAvailable() const {
    return ext->file != nullptr;
}

bool Datum::hasImportFailed() const {
    return ext->meta && ext->meta->importFailed != 0;
}

bool Datum::clientHasDeleteableLocalData() const {
    // The order of the tests decides. Presentation states and structured reports never qualify,
    // and an image is judged by its cube alone, even if the item also carries audio.
    if (ext->presentationState || ext->structuredReport)
        return false;
    if (ext->image)
        return ext->cube != nullptr;
    if (ext->audioInfo)
        return ext->audioData != nullptr;
    return false;
}

bool Datum::hasAccess(const GUID& user) const {
    // A zero marker is no pending upload, so it grants nobody access.
    if (uploadMetaUserGUID != GUID() && user == uploadMetaUserGUID)
        return true;
    // Hiding plays no part: a user who hid the item still has access to it.
    return ext->access && ext->access->users.count(user) != 0;
}

bool Datum::hasAnyoneAccess() const {
    // Only the user set counts here; a pending upload's user, whom hasAccess accepts, does not.
    return ext->access && !ext->access->users.empty();
}

bool Datum::grantAccess(const GUID& user) {
    if (!ext->access)
        ext->access = new DatumExtAccess();
    Set<GUID>& users = ext->access->users;
    // Every merge grants each listed item's access again, and an item mostly has that one user:
    // found without the set's search for a place.
    if (users.size() == 1 && *users.begin() == user)
        return false;
    // True is returned, and the store is marked, only for a real change, so granting the same user
    // again causes no write.
    if (!users.insert(user).second)
        return false;
    markForUpdateInStore();
    return true;
}

bool Datum::denyAccess(const GUID& user) {
    if (!ext->access || !ext->access->users.erase(user))
        return false;
    // A favorite requires access, as addFavoriteOfUser checks, so it goes with the access. The
    // user's entries in hides and viewed stay, and an item granted again later is still hidden for
    // a user who hid it.
    ext->access->favorites.erase(user);
    markForUpdateInStore();
    return true;
}

void Datum::denyAccessToAll() {
    // hasAccess also accepts the pending upload's user, so clearing the user set alone would leave
    // that user with access.
    if (uploadMetaUserGUID != GUID()) {
        uploadMetaUserGUID = GUID();
        markForUpdateInStore();
    }
    if (ext->access && !ext->access->users.empty()) {
        ext->access->users.clear();
        ext->access->favorites.clear();
        markForUpdateInStore();
    }
}

bool Datum::isHiddenByUser(const GUID& user) const {
    return ext->access && ext->access->hides.count(user) != 0;
}

bool Datum::hideByUser(const GUID& user) {
    // The insert stands last so that it runs only for a user with access; a refused call leaves
    // the set untouched. Hiding twice returns false.
    if (!ext->access || !ext->access->users.count(user) || !ext->access->hides.insert(user).second)
        return false;
    if (datumUsers.empty() && downloadMask != 0)
        stopDownload();
    markForUpdateInStore();
    return true;
}

bool Datum::showAgainByUser(const GUID& user) {
    // Only the hide entry is taken back; a download that hideByUser stopped is not resumed here.
    if (!ext->access || !ext->access->hides.erase(user))
        return false;
    markForUpdateInStore();
    return true;
}

bool Datum::isFavoriteOfUser(const GUID& user) const {
    return ext->access && ext->access->favorites.count(user) != 0;
}

bool Datum::hasFavoriteUsers() const {
    return ext->access && !ext->access->favorites.empty();
}

bool Datum::addFavoriteOfUser(const GUID& user) {
    if (!ext->access || !ext->access->users.count(user))
        return false;
    // This comes before the insert, so marking an existing favorite again still starts the
    // download of an incomplete item, although the call then returns false.
    if (!isLocalComplete())
        startDownload(-1);
    if (!ext->access->favorites.insert(user).second)
        return false;
    markForUpdateInStore();
    return true;
}

bool Datum::removeFavoriteOfUser(const GUID& user) {
    if (!ext->access || !ext->access->favorites.erase(user))
        return false;
    if (datumUsers.empty() && downloadMask != 0)
        stopDownload();
    markForUpdateInStore();
    return true;
}

bool Datum::hasBeenViewedBy(const GUID& user) const {
    return ext->access && ext->access->viewed.count(user) != 0;
}

bool Datum::setAsViewedBy(const GUID& user) {
    // Unlike a favorite, this does not ask whether the user is in the user set; only the access
    // extension must exist.
    if (!ext->access || !ext->access->viewed.insert(user).second)
        return false;
    markForUpdateInStore();
    return true;
}

void Datum::updateLastAccess() {
    if (!ext->access)
        ext->access = new DatumExtAccess();
    const int64_t now = calendarNow();
    const int64_t last = ext->access->lastAccess;
    // Unsigned difference: a stored time far in the past must not overflow.
    if (last > now || uint64_t(now) - uint64_t(last) < uint64_t(LastAccessResolution))
        return;
    ext->access->lastAccess = now;
    markForUpdateInStore();
}

void Datum::flagDatumForPacsUpload() {
    // Nothing is marked for the store here, so a caller that wants the change kept must do that
    // itself. Without a policy extension or a repository the call has no effect.
    if (ext->policy && repository)
        ext->policy->poolGUID = repository->pacsUploadPoolGUID;
}

void Datum::flagDatumForShare() {
    // This writes the same field as flagDatumForPacsUpload, so an item carries one of the two
    // flags and the later call wins.
    if (ext->policy && repository)
        ext->policy->poolGUID = repository->sharePoolGUID;
}

void Datum::setCreatorUser(const GUID& user, const char* name) {
    creatorUserGUID = user;
    // The name has a place only in the DICOM extension; without one, just the GUID is kept. A null
    // name is stored as empty text and replaces an earlier one.
    if (ext->dicom) {
        Item value;
        value.addString(name ? name : "");
        ext->dicom->extraTags[TagCreatorName] = value;
    }
}

int Datum::compareByImportTime(const Datum* a, const Datum* b) {
    const DatumExtMeta* metaA = a->ext->meta.get();
    const DatumExtMeta* metaB = b->ext->meta.get();
    // The negations turn the pointers into booleans, so this is true when exactly one item has the
    // extension; the one without sorts first. If both lack it, the GUIDs decide.
    if (!metaA != !metaB)
        return metaA ? 1 : -1;
    if (metaA && metaA->importTime != metaB->importTime)
        return metaA->importTime < metaB->importTime ? -1 : 1;
    return compareGUIDs(a->datumGUID, b->datumGUID);
}

int Datum::compareByAccessTime(const Datum* a, const Datum* b) {
    const int64_t timeA = a->ext->access ? a->ext->access->lastAccess : 0;
    const int64_t timeB = b->ext->access ? b->ext->access->lastAccess : 0;
    // An item without an access time sorts last, the reverse of the import order above: times 0,
    // 50 and 20 come out as 20, 50, 0.
    if (!timeA != !timeB)
        return timeA ? -1 : 1;
    if (timeA != timeB)
        return timeA < timeB ? -1 : 1;
    // The GUID breaks ties, so items with equal times keep the same order from one sort to the
    // next.
    return compareGUIDs(a->datumGUID, b->datumGUID);
}

bool Datum::isSamePatient(const Datum* a, const Datum* b) {
    if (a == b)
        return true;
    const String keyA = patientKey(a);
    const String keyB = patientKey(b);
    // Two empty keys do not match, otherwise all items without patient data would be grouped as
    // one patient. Only the same item, handled above, matches without a key.
    return !keyA.empty() && !keyB.empty() && keyA == keyB;
}

bool Datum::getLevelWindow(bool fullRange, bool invert, double& level, double& window) const {
    const DatumExtDICOM* dicom = ext->dicom.get();
    bool inverted = false;
    if (!fullRange && dicom && dicom->windowAvailable) {
        level = dicom->windowCenter;
        window = dicom->windowWidth;
        inverted = dicom->windowInverted != 0;
    } else {
        const DatumExtImage* image = ext->image.get();
        // On this path level and window are left unwritten, so callers must check the result
        // before using them.
        if (!image)
            return false;
        // The window spans all scalars around their middle: -1000 to 3000 gives level 1000 and
        // window 4000.
        level = (image->minScalar + image->maxScalar) * 0.5;
        window = image->maxScalar - image->minScalar;
        // The item's own inversion applies to the full range too, not only to its stored window.
        inverted = dicom && dicom->windowInverted != 0;
    }
    // Inversion is expressed as a negative width. The item's flag and the caller's each flip the
    // sign, so together they cancel out.
    if (inverted)
        window = -window;
    if (invert)
        window = -window;
    return true;
}

String Datum::getHRModality() const {
    String line;
    const DatumExtDICOM* dicom = ext->dicom.get();
    if (dicom && !dicom->modality.empty())
        line = dicom->modality.utf8_escape_controlcode();
    if (dicom) {
        // Overlay planes live in the even groups 6000 to 601E, element 0100.
        for (uint32_t group = 0x6000; group <= 0x601E; group += 2) {
            // The group goes into the upper 16 bits and the element into the lower, so the first
            // tag tried is 60000100. One hit is enough, and the break keeps the word from being
            // repeated.
            if (dicom->checkExtraTag(group << 16 | 0x0100)) {
                line.append_separator(", ", "Overlay");
                break;
            }
        }
    }
    if (ext->image && ext->image->internalFormat == DatumExtImage::FormatRGB8)
        line.append_separator(", ", "Color");
    if (dicom) {
        if (dicom->bitsStored > 0)
            line.append_separator(", ", String::format("%d bit", dicom->bitsStored).c_str());
        if (dicom->modality == "MR") {
            constexpr uint32_t TagEchoTime = 0x00180081;
            constexpr uint32_t TagDiffusionBValue = 0x00189087;
            if (dicom->checkExtraTag(TagEchoTime)) {
                const float echo = std::strtof(dicom->getExtraTagAsString(TagEchoTime).c_str(), nullptr);
                // Text that strtof cannot read gives 0 and is left out along with zero and
                // negative times.
                if (echo > 0)
                    line.append_separator(", ", String::format("Echo=%.2fms", double(echo)).c_str());
            }
            if (dicom->checkExtraTag(TagDiffusionBValue)) {
                const int b = std::atoi(dicom->getExtraTagAsString(TagDiffusionBValue).c_str());
                // No such filter applies to b, since b=0 is an ordinary value for an image without
                // diffusion weighting.
                line.append_separator(", ", String::format("b=%d", b).c_str());
            }
        }
    }
    if ((ext->cube && ext->cube->m_usedLossyCompression) ||
        (ext->meta && ext->meta->hasExtraMetaData(DatumExtMeta::KeyLossyTransfer)))
        line.append_separator(", ", "{color:007f00}JPG{color:white}");
    if (ext->image && ext->image->resolutionReduce != 0) {
        // The factor is 16.16 fixed point, where 65536 stands for 100 percent, and 0x8000 rounds
        // to the nearest percent: 32768 gives 50. Widening to 64 bits first keeps the product from
        // overflowing.
        int64_t percent = (int64_t(ext->image->resolutionReduce) * 100 + 0x8000) >> 16;
        // A small factor such as 300 rounds to 0, which would read as no resolution at all, so 1
        // is shown.
        if (percent == 0)
            percent = 1;
        line.append_separator(
            ", ", String::format("{color:white-red}{tr:resolution-reduced} %d%%{color:white}", int(percent))
                      .c_str());
    }
    if (line.empty())
        line = "unknown";
    return line;
}

String Datum::asLogTag(bool verbose) const {
    String tag = "[DATUM:" + datumGUID.toString() + "] ";
    if (!verbose)
        return tag;
    // Each row pairs a condition with its text, and all conditions are evaluated while the array
    // is built. The texts end in a blank so that a message can follow directly. A new extension
    // needs its own row to appear in the log.
    const std::pair<bool, const char*> parts[] = {
        {ext->dicom != nullptr, "[EXT-DICOM] "},
        {ext->image != nullptr, "[EXT-IMAGE] "},
        {ext->cube != nullptr, "[EXT-CUBE] "},
        {ext->file != nullptr, "[EXT-FILE] "},
        {ext->thumb != nullptr, "[EXT-THUMB] "},
        {ext->meta != nullptr, "[EXT-META] "},
        {ext->access != nullptr, "[EXT-ACCESS] "},
        {ext->policy != nullptr, "[EXT-POLICY] "},
        {ext->uidIndexMap != nullptr, "[EXT-UIDINDEXMAP] "},
        {ext->presentationState != nullptr, "[EXT-PRESENTATIONSTATE] "},
        {ext->structuredReport != nullptr, "[EXT-STRUCTUREDREPORT] "},
        {ext->contact != nullptr, "[EXT-CONTACT] "},
        {ext->audioInfo != nullptr, "[EXT-AUDIOINFO] "},
        {ext->audioData != nullptr, "[EXT-AUDIODATA] "},
        {hasLocalData(), "[DATUM.hasLocalData] "},
        {isImportAvailable(), "[DATUM.isImportAvailable] "},
    };
    for (const auto& [present, text] : parts) {
        if (present)
            tag += text;
    }
    return tag;
}

} // namespace qen
