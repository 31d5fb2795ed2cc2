// qen::PellixViewerLogic: small services the screens call directly. The call notice sent when
// the user starts a call, the download text of the side menu with the transfer rate, and the
// loading, unloading and local deletion of a data item for a view. None of them logs item names,
// bodies or display names.
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenSystem.h"
#include "net/qenPeer.h"
#include "pellix/qenMessagingLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumUser.h"
#include "repo/qenRepository.h"
#include "sync-repo/qenSyncMessage.h"

#include <cstring>

namespace qen {

namespace {

// A translation used as a format holds at most `allowed` conversions, each a plain integer one
// (%d, %i or %u); "%%" is text. Anything else would read arguments that are not there.
bool safeIntegerFormat(const char* text, int allowed) {
    int conversions = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        if ((*p != 'd' && *p != 'i' && *p != 'u') || ++conversions > allowed)
            return false;
    }
    return true;
}

// The translation of key formatted with count, or the key itself when the translation is no
// safe format.
String formatCount(const char* key, int allowed, int count) {
    const char* text = Object::tr(key);
    if (!text || !safeIntegerFormat(text, allowed))
        return key;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    return allowed == 0 ? String::format(text) : String::format(text, count);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

} // namespace

void PellixViewerLogic::sendCallMessage(const GUID& partner) {
    System* system = internal::g_system;
    SmartPointer<SyncMessage> notice(new SyncMessage);
    notice->messageGUID = system ? system->generateGUID() : GUID();
    notice->groupGUID = GUID();
    notice->senderGUID = m_localUserGUID;
    notice->receiverGUID = partner;
    notice->createTime = notice->postTime =
        system ? system->getUTCDateTime() : System::getUTCDateTimeStatic();
    notice->status = SyncMessage::StatusSent;
    notice->flags = CallNoticeFlag;
    notice->attachedDatumGUID = GUID();
    m_messagingLogic->sendMessage(notice.get());
}

String PellixViewerLogic::getDownloadStatus() const {
    if (!m_peer || !m_peer->isReady() || m_peer->isMuted())
        return String();
    String text;
    if (m_activeDownloads == 1)
        text = formatCount("down-active", 0, 0);
    else if (m_activeDownloads >= 2)
        text = formatCount("downs-active", 1, m_activeDownloads);

    const TransferSample& oldest = m_transferSamples[m_transferSampleIndex];
    const TransferSample& newest = m_transferSamples[(m_transferSampleIndex + 15) % 16];
    if (newest.bytes != oldest.bytes && newest.time != oldest.time && !text.empty()) {
        const uint64_t span = uint32_t(newest.time - oldest.time);
        const uint64_t rate = ((newest.bytes - oldest.bytes) * 8000 + span / 2) / span;
        if (rate > 8)
            text += String::format(" (%s/s)", String::formatWithBitsUnit1000(rate).c_str());
    }
    return text;
}

bool PellixViewerLogic::loadDatum(Datum* datum, DatumUserView* view) {
    if (!datum || !view)
        return false;
    if (!datum->addDatumUser(view))
        return false;
    datum->startDownload(-1);
    return true;
}

void PellixViewerLogic::unloadDatum(Datum* datum, DatumUserView* view) {
    if (datum)
        datum->removeDatumUser(view);
}

void PellixViewerLogic::deleteImageLocal(Datum* datum) {
    if (!datum)
        return;
    // The item may leave the repository below while a screen still points at it.
    datum->takeTimedReference();
    datum->deleteAll();
    m_repository->unmergeNotAvailableDatums();
}

} // namespace qen
