// qen::QRList's search and result tree: the query keys of the search form, the filters and a
// chosen row, one query per archive the row is known in, and the archives' answers turned into
// patient, study and series rows with their status lines.
#include "pellix-client/queryretrieve/qenQRList.h"

#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenLogging.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo-dicom/qenRemoteQRProtocol.h"
#include "repo/qenDICOMString.h"

#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

namespace qen {

namespace {

using RemoteQRProtocol::dicomTag;

constexpr int32_t SpecificCharacterSet = dicomTag(0x0008, 0x0005);
constexpr int32_t StudyDate = dicomTag(0x0008, 0x0020);
constexpr int32_t StudyTime = dicomTag(0x0008, 0x0030);
constexpr int32_t Modality = dicomTag(0x0008, 0x0060);
constexpr int32_t ModalitiesInStudy = dicomTag(0x0008, 0x0061);
constexpr int32_t StudyDescription = dicomTag(0x0008, 0x1030);
constexpr int32_t SeriesDescription = dicomTag(0x0008, 0x103E);
constexpr int32_t PatientName = dicomTag(0x0010, 0x0010);
constexpr int32_t PatientID = dicomTag(0x0010, 0x0020);
constexpr int32_t PatientBirthDate = dicomTag(0x0010, 0x0030);
constexpr int32_t StudyInstanceUID = dicomTag(0x0020, 0x000D);
constexpr int32_t SeriesInstanceUID = dicomTag(0x0020, 0x000E);
constexpr int32_t StudyRelatedSeries = dicomTag(0x0020, 0x1206);
constexpr int32_t StudyRelatedInstances = dicomTag(0x0020, 0x1208);
constexpr int32_t SeriesRelatedInstances = dicomTag(0x0020, 0x1209);

void addKey(Item& keys, int32_t tag, const char* value) {
    keys.addInteger(tag);
    keys.addString(value ? value : "");
}

// Calls visit(tag, value) for every pair of a match in order. An integer element is a tag; a text
// element right after it is its value. Anything else (a tag without a value, a value without a
// tag, numbers or nested items where texts belong) is passed over; the walk ends at the first
// element that cannot be read, so it never leaves the match.
template <class Visit>
void forEachPair(const Item& match, Visit&& visit) {
    int pos = 0;
    const int end = int(match.length());
    while (pos < end) {
        int64_t tag = 0;
        if (match.decodeElementAsInteger(pos, tag)) {
            int at = pos;
            if (const char* value = match.decodeElementAsCStr(at)) {
                pos = at;
                visit(tag, value);
            }
            continue;
        }
        const int before = pos;
        if (match.decodeSkipElement(pos) == before)
            break;
    }
}

// The values a builder takes from a match, in UTF-8.
struct Field {
    Field(int32_t wanted)
        : tag(wanted) {}
    int32_t tag;
    String value;
    bool present = false;
};

// Reads the fields from one match: the match's own Specific Character Set (UTF-8 when it is
// missing, empty or unknown) decodes every value; a later pair of a tag replaces the earlier.
template <size_t N>
void readMatch(const Item& match, Field (&fields)[N]) {
    int charset = String::UTF8;
    forEachPair(match, [&](int64_t tag, const char* value) {
        if (tag == SpecificCharacterSet)
            charset = DICOMString::getCharsetFromSpecifiedCharacterSet(String(value));
    });
    if (charset < 0)
        charset = String::UTF8;
    forEachPair(match, [&](int64_t tag, const char* value) {
        for (Field& field : fields) {
            if (field.tag == tag) {
                field.value = String(value).utf8_convert_from_charset(String::Charset(charset));
                field.present = true;
            }
        }
    });
}

// Calls build(match) for every nested item of the answer, at most QRList::MaxMatchesPerAnswer of
// them: the rest is dropped with one warning, so a runaway archive cannot fill the memory.
template <class Build>
void forEachMatch(const Item& results, Build&& build) {
    int pos = 0;
    const int end = int(results.length());
    int count = 0;
    while (pos < end) {
        Item match;
        if (!results.decodeElementAsSubItemExternalBuffer(pos, match)) {
            const int before = pos;
            if (results.decodeSkipElement(pos) == before)
                break;
            continue;
        }
        if (count == QRList::MaxMatchesPerAnswer) {
            QEN_LOG_WARNING << "[QR] more than " << QRList::MaxMatchesPerAnswer
                            << " matches in one answer, the rest is dropped";
            break;
        }
        ++count;
        build(match);
    }
}

// The QRNode children of a row by key (the first of equal keys, as QRNode::findNode finds it),
// so that an answer of thousands of matches does not search the rows once per match. The keys
// are views of the rows' own m_key, which stays while the rows are in the tree.
class RowIndex {
public:
    explicit RowIndex(QRNode* parent) {
        for (const SmartPointer<GadgetTreeListNode>& child : parent->m_nodes)
            if (QRNode* row = dynamic_cast<QRNode*>(child.get()))
                m_rows.emplace(std::string_view(row->m_key), row);
    }
    QRNode* find(const String& key) const {
        const auto it = m_rows.find(std::string_view(key));
        return it == m_rows.end() ? nullptr : it->second;
    }
    void add(QRNode* row) { m_rows.emplace(std::string_view(row->m_key), row); }

private:
    std::unordered_map<std::string_view, QRNode*> m_rows;
};

// A count text read as a decimal integer (0 when it is not one).
long countOf(const String& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

} // namespace

void QRList::initiateQueryForRootNode() {
    hideKeyboard();
    if (!readyToQuery())
        return;
    QRNode* results = m_resultsNode.get();
    // The old rows and queries go together; the queries' signals are cut first, so no late
    // answer of the last search reaches the new one's rows.
    while (!results->m_nodes.empty())
        results->removeNode(results->m_nodes.back().get());
    results->m_scrollOffset = 0;
    for (QRNode::Pool& entry : results->m_pools)
        QRNode::releaseQuery(entry.query);
    results->m_pools.clear();
    results->m_infoRow = nullptr;
    results->m_results.clear();
    results->m_type = QRNode::SearchResults;
    initiateQueryRetrieveForNode(results, false);
    m_list->setActiveNode(results);
    updateButtons();
}

void QRList::initiateQueryRetrieveForNode(QRNode* node, bool retrieve) {
    if (!node || !m_logic || !m_logic->m_remoteQRClient)
        return;
    Item keys;
    int level = 1;
    switch (node->m_type) {
    case QRNode::SearchResults:
        if (!m_form->getDicomQuerySearchParameters(keys))
            return;
        if (m_selectedStudyDateRow && m_selectedStudyDateRow->m_highlighted)
            slotProcessStudyDate(m_selectedStudyDateRow.get());
        addKey(keys, StudyDate, m_studyDate.c_str());
        if (!m_studyTime.empty())
            addKey(keys, StudyTime, m_studyTime.c_str());
        addKey(keys, ModalitiesInStudy, m_modality.c_str());
        for (int32_t tag : {StudyInstanceUID, StudyDescription, StudyRelatedInstances, StudyRelatedSeries})
            addKey(keys, tag, "");
        if (node->m_pools.empty())
            node->m_pools.push_back({GUID(), nullptr});
        break;
    case QRNode::Study:
    case QRNode::Series:
        if (node->m_uid.empty()) {
            QEN_LOG_WARNING << "skipping empty uid node for query/retrieve";
            return;
        }
        if (node->m_type == QRNode::Study && !retrieve) {
            level = 2;
            addKey(keys, StudyInstanceUID, node->m_uid.c_str());
            addKey(keys, SeriesInstanceUID, "");
            addKey(keys, SeriesDescription, "");
            addKey(keys, Modality, m_modality.c_str());
            addKey(keys, SeriesRelatedInstances, "");
        } else if (node->m_type == QRNode::Study) {
            addKey(keys, StudyInstanceUID, node->m_uid.c_str());
        } else {
            level = 2;
            const QRNode* study = dynamic_cast<const QRNode*>(node->m_parentNode);
            addKey(keys, StudyInstanceUID, study ? study->m_uid.c_str() : "");
            addKey(keys, SeriesInstanceUID, node->m_uid.c_str());
        }
        break;
    default:
        return;
    }

    RemoteQRClient* client = m_logic->m_remoteQRClient.get();
    if (retrieve) {
        // A retrieve leaves the row's own queries be: the retrieve watch follows it to the inbox
        // or to words, and names it by the study and its patient.
        const QRNode* study =
            node->m_type == QRNode::Study ? node : dynamic_cast<const QRNode*>(node->m_parentNode);
        const String studyUID = study ? study->m_uid : String();
        const String seriesUID = node->m_type == QRNode::Series ? node->m_uid : String();
        String label = study ? study->m_studyDescription : String();
        if (study && !study->m_patientName.empty())
            label += (label.empty() ? "" : ", ") + study->m_patientName;
        if (label.empty())
            label = studyUID;
        for (const QRNode::Pool& entry : node->m_pools) {
            SmartPointer<RemoteQRClient::RemoteQRQuery> query(new RemoteQRClient::RemoteQRQuery(client));
            m_retrieveWatch->watch(query.get(), studyUID, seriesUID, label);
            query->performDicomQuery(entry.pool, level, keys, 1);
        }
        return;
    }
    for (QRNode::Pool& entry : node->m_pools) {
        if (entry.query) {
            SmartPointer<RemoteQRClient::RemoteQRQuery> old = std::move(entry.query);
            old->endQuery(nullptr);
        }
        entry.query = new RemoteQRClient::RemoteQRQuery(client);
        entry.query->signalResults.connectUserData(this, &QRList::slotResults, node);
        entry.query->signalFinished.connectUserData(this, &QRList::slotFinished, node);
        entry.query->signalQueryEnded.connectUserData(this, &QRList::slotError, node);
        entry.query->performDicomQuery(entry.pool, level, keys, 0);
    }

    if (node->m_infoRow)
        node->removeNode(node->m_infoRow.get());
    node->m_infoRow = new SrvInfoNode(m_list.get());
    node->insertNode(node->m_infoRow.get());
    node->m_infoRow->clear();
    node->m_infoLine = 1;
    node->m_infoRow->setLine(0, tr("searching-pacs"));
}

void QRList::slotResults(QRNode*& node, const GUID& pool, const String& aeTitle, int status,
                         const Item& results) {
    const String text = processDcmAdapterStatus(status, aeTitle);
    node->m_results = results;
    if (node->m_type == QRNode::Study)
        createSeriesLevelNodes(pool, node);
    else if (node->m_type == QRNode::SearchResults)
        createPatientStudyLevelNodes(pool, aeTitle);
    if (!text.empty() && node->m_infoRow)
        node->m_infoRow->setLine(node->m_infoLine++, text.c_str());
}

void QRList::slotFinished(QRNode*& node) {
    if (!node->m_infoRow)
        return;
    if (node->m_type != QRNode::SearchResults) {
        node->m_infoRow->setLine(0, "");
        return;
    }
    const int patients = int(node->m_nodes.size()) - 1;
    if (patients >= 2)
        node->m_infoRow->setLine(0, String::formatTranslated("patients-found", "d", patients).c_str());
    else if (patients == 1)
        node->m_infoRow->setLine(0, tr("patient-found"));
    else
        node->m_infoRow->setLine(0, tr("results-noid"));
}

void QRList::slotError(QRNode*& node, SmartPointer<Error> error) {
    // A query ended without an error was replaced or dropped on purpose: the lines stay.
    if (!error || !node->m_infoRow)
        return;
    node->m_infoRow->clear();
    const String line = util::color2escape(ColorPreset::WhiteRed) + tr("qr-noconnection");
    node->m_infoRow->setLine(0, line.c_str());
}

void QRList::createPatientStudyLevelNodes(const GUID& pool, String aeTitle) {
    QRNode* results = m_resultsNode.get();
    const String title = util::escapeMarkup(aeTitle);
    RowIndex patients(results);
    std::unordered_map<QRNode*, RowIndex> studiesOf;
    // Translations and date texts once per answer, not once per match: a missed translation
    // is looked for in every resource package each time it is asked for.
    const String patientTitle = String(tr("patient")) + ": ";
    const String studyTitle = String(tr("study")) + ": ";
    const String studyDateLabel = String(tr("studydate")) + ": ";
    const String seriesLabel = String(tr("available-series")) + ": ";
    const String unknownPatient = tr("patient-unknown");
    const String unknownStudy = tr("study-unknown");
    std::unordered_map<std::string, String> shortDates;
    const auto shortDate = [&shortDates](const String& value) -> const String& {
        auto [it, added] = shortDates.try_emplace(value);
        if (added)
            it->second = DICOMString(value).decodeDateAsString(false);
        return it->second;
    };
    forEachMatch(results->m_results, [&](const Item& match) {
        Field fields[] = {{StudyDate},          {StudyDescription},     {PatientName},
                          {PatientID},          {PatientBirthDate},     {StudyInstanceUID},
                          {StudyRelatedSeries}, {StudyRelatedInstances}};
        readMatch(match, fields);
        const String& studyDate = fields[0].value;
        const String& seriesCount = fields[6].value;
        const String& instanceCount = fields[7].value;
        const String& patientID = fields[3].value;
        const String& uid = fields[5].value;
        String description = fields[1].value.empty() ? unknownStudy : fields[1].value;
        String name = fields[2].value.empty() ? unknownPatient : DICOMString(fields[2].value).decodeName();

        const String key = patientID + ":" + name;
        QRNode* patient = patients.find(key);
        if (!patient) {
            patient = new QRNode(m_list.get(), QRNode::Patient);
            patient->m_titleText.setText(patientTitle + name);
            String detail = patientID.empty() ? String("{color:white-red}{tr:patient-noid}{color:main}")
                                              : "ID: " + util::escapeMarkup(patientID);
            const String& birth = shortDate(fields[4].value);
            if (birth.empty())
                detail += "{eol}{color:white-red}{tr:patient-no-birthdate}{color:main}";
            else
                detail += "{eol}{tr:birth}: " + util::escapeMarkup(birth);
            detail += "{eol}PACS: " + title;
            patient->m_detailText.setText(std::move(detail));
            patient->m_key = key;
            patient->m_patientName = name;
            results->insertNode(patient);
            patients.add(patient);
        }
        patient->m_pools.push_back({pool, nullptr});

        RowIndex& studies = studiesOf.try_emplace(patient, patient).first->second;
        QRNode* study = studies.find(uid);
        if (!study) {
            study = new QRNode(m_list.get(), QRNode::Study);
            study->m_titleText.setText(studyTitle + description);
            String detail;
            const String& date = shortDate(studyDate);
            if (!date.empty())
                detail = studyDateLabel + util::escapeMarkup(date);
            if (countOf(seriesCount) > 0) {
                if (!detail.empty())
                    detail += "{eol}";
                detail += seriesLabel + util::escapeMarkup(seriesCount);
            }
            study->m_detailText.setText(std::move(detail));
            study->m_key = uid;
            study->m_uid = uid;
            study->m_seriesCount = seriesCount;
            study->m_instanceCount = instanceCount;
            study->m_studyDescription = std::move(description);
            study->m_patientName = name;
            patient->insertNode(study);
            studies.add(study);
        }
        study->m_pools.push_back({pool, nullptr});
    });
}

void QRList::createSeriesLevelNodes(const GUID& pool, QRNode* study) {
    if (!study)
        return;
    RowIndex known(study);
    const String seriesTitle = String(tr("series")) + ": ";
    const String modalityLabel = String(tr("modality")) + ": ";
    const String imagesLabel = String("{eol}") + tr("images-in-series") + ": ";
    const String unnamed = tr("series-unknown");
    const String withoutName = tr("Unknown series");
    forEachMatch(study->m_results, [&](const Item& match) {
        Field fields[] = {{SeriesDescription}, {Modality}, {SeriesInstanceUID}, {SeriesRelatedInstances}};
        readMatch(match, fields);
        const String& uid = fields[2].value;
        if (known.find(uid))
            return;
        const String& count = fields[3].value;
        const String& description = !fields[0].present        ? withoutName
                                    : fields[0].value.empty() ? unnamed
                                                              : fields[0].value;
        SmartPointer<QRNode> series(new QRNode(m_list.get(), QRNode::Series));
        series->m_titleText.setText(seriesTitle + description);
        String detail = modalityLabel + util::escapeMarkup(fields[1].value);
        if (countOf(count) > 0)
            detail += imagesLabel + util::escapeMarkup(count);
        series->m_detailText.setText(std::move(detail));
        series->m_uid = uid;
        series->m_key = uid;
        series->m_imageCount = count;
        series->m_pools.push_back({pool, nullptr});
        study->insertNode(series.get());
        known.add(series.get());
    });
}

} // namespace qen
