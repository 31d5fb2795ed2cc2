// qen::QRRetrieveWatch: the retrieves followed from the archive's answer through its progress to
// what the server's list brought. No patient text goes to a log line from here.
#include "pellix-client/queryretrieve/qenQRRetrieveWatch.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "pellix-client/inbox/qenInboxStatusItems.h"
#include "pellix-client/queryretrieve/qenQRList.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenRepository.h"

#include <algorithm>

namespace qen {

namespace {

uint32_t frameTimeNow() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

// "PACS" for an archive whose answer named no AE title.
String archiveName(const String& aeTitle) {
    return aeTitle.empty() ? String("PACS") : aeTitle;
}

} // namespace

// One retrieve: the receiver of its query's signals, and how far it has come.
class QRRetrieveWatch::Retrieve : public Object {
    QEN_OBJECT(Retrieve)
public:
    enum Stage {
        // Sent; the server has not answered it yet.
        Asked,
        // The server took it (its answer and end came); the archive works on it.
        Taken,
        // The archive is done; the server's list is fetched once more.
        ListAsked,
    };

    Retrieve(QRRetrieveWatch* watch, RemoteQRClient::RemoteQRQuery* query)
        : m_watch(watch)
        , m_query(query) {
        query->signalResults.connect(this, &Retrieve::slotResults);
        query->signalFinished.connect(this, &Retrieve::slotFinished);
        query->signalQueryEnded.connect(this, &Retrieve::slotEnded);
    }
    ~Retrieve() override {
        // Ends the session unless the server already did; no late answer reaches a dead watch.
        if (m_query && m_query->getClient())
            m_query->endQuery(nullptr);
    }

    void slotResults(const GUID&, const String& aeTitle, int status, const Item&) {
        if (m_archive.empty())
            m_archive = aeTitle;
        QRList::logAdapterStatus(status);
        if (m_status == 0)
            m_status = status;
    }
    void slotFinished() { taken(); }
    // An end without an error follows the answer, or a replacement on purpose; the request was
    // sent either way. An error before the server took the retrieve is a lost connection.
    void slotEnded(SmartPointer<Error> error) {
        if (error && m_stage == Asked) {
            m_connectionLost = true;
            evaluateLater();
        } else {
            taken();
        }
    }
    void taken() {
        if (m_stage != Asked)
            return;
        m_stage = Taken;
        m_takenAt = frameTimeNow();
        evaluateLater();
    }
    // Not within the query's own signal: the evaluation may drop this retrieve and its query.
    void evaluateLater() {
        if (System* system = internal::g_system)
            system->deferredMainThreadCall.add(m_watch, &QRRetrieveWatch::evaluate);
    }

    QRRetrieveWatch* m_watch;
    SmartPointer<RemoteQRClient::RemoteQRQuery> m_query;
    String m_study;
    String m_series;
    String m_label;
    GUID m_user;
    String m_archive;
    Stage m_stage = Asked;
    int m_status = 0;
    bool m_connectionLost = false;
    // The archive counted some retrieve pending since this one was sent.
    bool m_pendingSeen = false;
    int64_t m_failuresAtStart = 0;
    uint64_t m_mergesAtStart = 0;
    uint32_t m_takenAt = 0;
    // The merges counted when the list was asked for.
    uint64_t m_listAsked = 0;
};

QRRetrieveWatch::QRRetrieveWatch(PellixViewerLogic* logic)
    : m_logic(logic)
    , m_alarm(new Alarm) {
    m_alarm->signalAlarm.connect(this, &QRRetrieveWatch::evaluate);
    if (logic) {
        logic->signalQRInformation.connect(this, &QRRetrieveWatch::slotProgress);
        logic->signalServerListMerged.connect(this, &QRRetrieveWatch::slotServerListMerged);
    }
}

QRRetrieveWatch::~QRRetrieveWatch() {
    m_alarm->cancel();
}

GUID QRRetrieveWatch::signedInUser() const {
    return m_logic ? m_logic->m_localUserGUID : GUID();
}

void QRRetrieveWatch::watch(RemoteQRClient::RemoteQRQuery* query, const String& studyUID,
                            const String& seriesUID, const String& label) {
    if (!query)
        return;
    SmartPointer<Retrieve> retrieve(new Retrieve(this, query));
    retrieve->m_study = studyUID;
    retrieve->m_series = seriesUID;
    retrieve->m_label = label;
    retrieve->m_user = signedInUser();
    retrieve->m_failuresAtStart = m_failures;
    retrieve->m_mergesAtStart = m_merges;
    m_retrieves.push_back(retrieve);
}

void QRRetrieveWatch::slotProgress(const Item& information) {
    const QRStatusSummary summary = readQRStatus(information);
    m_pending = summary.totalPending;
    m_failures = summary.totalFailures;
    if (m_pending > 0)
        for (const SmartPointer<Retrieve>& retrieve : m_retrieves)
            retrieve->m_pendingSeen = true;
    evaluate();
}

void QRRetrieveWatch::slotServerListMerged() {
    ++m_merges;
    evaluate();
}

bool QRRetrieveWatch::hasArrived(const Repository* repository, const GUID& user, const String& studyUID,
                                 const String& seriesUID) {
    if (!repository || studyUID.empty())
        return false;
    for (const SmartPointer<Datum>& item : repository->getDatums()) {
        const DatumExtDICOM* dicom = item->ext->dicom.get();
        if (dicom && dicom->studyInstanceUID == studyUID &&
            (seriesUID.empty() || dicom->seriesInstanceUID == seriesUID) && item->hasAccess(user))
            return true;
    }
    return false;
}

void QRRetrieveWatch::evaluate() {
    // Held: a receiver of the words may let the watch go.
    SmartPointer<QRRetrieveWatch> self(this);
    const GUID user = signedInUser();
    const Repository* repository = m_logic ? m_logic->m_repository.get() : nullptr;
    const uint32_t now = frameTimeNow();
    String words;
    bool listWanted = false;
    int wake = -1;
    const auto say = [&words](const String& text) {
        if (!words.empty())
            words += "\n";
        words += text;
    };
    Vector<SmartPointer<Retrieve>> kept;
    for (const SmartPointer<Retrieve>& retrieve : m_retrieves) {
        Retrieve& r = *retrieve;
        const String archive = archiveName(r.m_archive);
        // Another user signed in: what was asked for the one before is none of theirs.
        if (r.m_user != user)
            continue;
        if (r.m_status != 0) {
            say(String::formatTranslated("qr-retrieve-refused", "ss", archive.c_str(), r.m_label.c_str()));
            continue;
        }
        if (r.m_connectionLost) {
            say(String::formatTranslated("qr-retrieve-connection-lost", "s", r.m_label.c_str()));
            continue;
        }
        // The study is in the inbox: the retrieve ended where it should.
        if (m_merges > r.m_mergesAtStart && hasArrived(repository, user, r.m_study, r.m_series))
            continue;
        if (r.m_stage == Retrieve::Taken) {
            // A failed retrieve is told by the inbox's status line, which counts the failures.
            if (m_failures > r.m_failuresAtStart)
                continue;
            const uint32_t waited = now - r.m_takenAt;
            if (m_pending == 0 && (r.m_pendingSeen || waited >= uint32_t(UncountedRetrieveMs))) {
                r.m_stage = Retrieve::ListAsked;
                r.m_listAsked = m_merges;
                listWanted = true;
            } else if (!r.m_pendingSeen && waited < uint32_t(UncountedRetrieveMs)) {
                const int left = UncountedRetrieveMs - int(waited);
                wake = wake < 0 ? left : std::min(wake, left);
            }
        } else if (r.m_stage == Retrieve::ListAsked && m_merges > r.m_listAsked) {
            // The list fetched after the archive's end does not hold the study.
            QEN_LOG_INFO << "[QR] a retrieve from " << archive << " brought nothing";
            say(String::formatTranslated("qr-retrieve-nothing", "ss", archive.c_str(), r.m_label.c_str()));
            continue;
        }
        kept.push_back(retrieve);
    }
    m_retrieves = std::move(kept);
    if (wake >= 0)
        m_alarm->scheduleIn(std::max(wake, 1));
    // One fetch for all retrieves whose archives are done: what they brought is on it.
    if (listWanted && m_logic)
        m_logic->retrieveServerList();
    if (!words.empty())
        signalShowMessage.send(AuthenticationCode::Message, words.c_str());
}

} // namespace qen
