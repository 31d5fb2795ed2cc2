// qen::QRRetrieveWatch: follows each retrieve the browser asks of an archive to its end, so that
// none ends in silence. A retrieve brings its study into the inbox through the server's list, or
// it ends in words: the archive refused it, the connection was lost before the server took it,
// or the archive finished and nothing arrived. The archive's end is read from the progress
// report of the logic's information query (its pending retrieves fall back to none); then the
// server's list is fetched once more, and what that list brought decides.
#pragma once

#include "core/system/qenAlarm.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenError.h"
#include "net/qenRootProtocol.h"
#include "repo-dicom/qenRemoteQRClient.h"

#include <cstdint>

namespace qen {

class PellixViewerLogic;
class Repository;

class QRRetrieveWatch : public Object {
    QEN_OBJECT(QRRetrieveWatch)
public:
    // A retrieve that the archive never counted as pending is taken as done this long after the
    // server took it, once the archive reports nothing pending.
    static constexpr int UncountedRetrieveMs = 10000;

    // logic (not owned, may be null: then no list is fetched and nothing is checked) gives the
    // progress reports, the server's list and the repository.
    explicit QRRetrieveWatch(PellixViewerLogic* logic);
    ~QRRetrieveWatch() override;

    // Follows the retrieve that query (already sent, kept here until the retrieve ended) asked
    // for: the study (0020,000D) and, for a series, its (0020,000E). label names it in the words
    // (plain text: the message dialog shows it as it stands).
    void watch(RemoteQRClient::RemoteQRQuery* query, const String& studyUID, const String& seriesUID,
               const String& label);
    // The number of retrieves still followed.
    size_t followed() const { return m_retrieves.size(); }

    // The archives' progress report (the logic's signalQRInformation).
    void slotProgress(const Item& information);
    // A server list has been merged into the repository (the logic's signalServerListMerged).
    void slotServerListMerged();

    // Whether the repository holds an item of the study (and series, when given) that the user
    // may see.
    static bool hasArrived(const Repository* repository, const GUID& user, const String& studyUID,
                           const String& seriesUID);

    // The words for the user, one message for the retrieves that ended together.
    Signal<void(AuthenticationCode, const char*)> signalShowMessage;

private:
    class Retrieve;
    friend class Retrieve;

    // Moves every retrieve on as far as what is known allows, and says what ended in words.
    void evaluate();
    GUID signedInUser() const;

    PellixViewerLogic* m_logic = nullptr;
    Vector<SmartPointer<Retrieve>> m_retrieves;
    // The last progress report: retrieves pending at all archives, and failures counted.
    int64_t m_pending = 0;
    int64_t m_failures = 0;
    // Server lists merged since the watch began.
    uint64_t m_merges = 0;
    // Wakes the evaluation for retrieves that the archive never counted.
    SmartPointer<Alarm> m_alarm;
};

} // namespace qen
