// qen::PatientList: stepping through the series of a study and the presentation states of a
// series in the order the inbox tree lists them, for the viewer's next and previous actions.
#include "pellix-client/inbox/qenPatientList.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtDICOM.h"

namespace qen {

namespace {

Datum* itemOf(GadgetTreeListNode* node) {
    PatientNode* row = dynamic_cast<PatientNode*>(node);
    return row ? row->m_private->m_datum.get() : nullptr;
}

// What the viewer can open: imported, with DICOM data and pixels or a report.
bool isViewable(Datum* item) {
    return item && !item->hasImportFailed() && item->ext->dicom &&
           (item->ext->image || item->ext->structuredReport);
}

// Index of the item's row among the study row's children, or -1.
int indexOf(PatientNode* study, Datum* item) {
    if (!item)
        return -1;
    for (size_t i = 0; i < study->m_nodes.size(); ++i)
        if (itemOf(study->m_nodes[i].get()) == item)
            return int(i);
    return -1;
}

} // namespace

PatientNode* PatientList::studyRowOf(Datum* item) const {
    if (!item || !item->ext->dicom || !m_inboxRoot)
        return nullptr;
    const DatumExtDICOM& dicom = *item->ext->dicom;
    PatientNode* patient = m_inboxRoot->findNode(dicom.getPatientKey());
    // Study rows carry the UID as the tree builder keys them: without DICOM's padding.
    PatientNode* study = patient ? patient->findNode(dicom.studyInstanceUID.trim_spaces()) : nullptr;
    return study && !study->m_nodes.empty() ? study : nullptr;
}

Datum* PatientList::findNextSeries(Datum* item, const GUID&) {
    PatientNode* study = studyRowOf(item);
    if (!study)
        return nullptr;
    const auto& rows = study->m_nodes;
    const int at = indexOf(study, item);
    if (at >= 0 && at + 1 < int(rows.size())) {
        Datum* next = itemOf(rows[at + 1].get());
        return isViewable(next) ? next : nullptr;
    }
    // The last (or no) row: around to the first viewable one before the item itself.
    for (const SmartPointer<GadgetTreeListNode>& row : rows) {
        Datum* candidate = itemOf(row.get());
        if (candidate == item)
            return nullptr;
        if (isViewable(candidate))
            return candidate;
    }
    return nullptr;
}

Datum* PatientList::findPrevSeries(Datum* item, const GUID&) {
    PatientNode* study = studyRowOf(item);
    if (!study)
        return nullptr;
    const auto& rows = study->m_nodes;
    const int at = indexOf(study, item);
    if (at != 0) {
        // An absent item takes the last row as its previous one.
        Datum* previous = itemOf(rows[at > 0 ? at - 1 : rows.size() - 1].get());
        return isViewable(previous) ? previous : nullptr;
    }
    for (size_t i = rows.size(); i-- > 0;) {
        Datum* candidate = itemOf(rows[i].get());
        if (candidate == item)
            return nullptr;
        if (isViewable(candidate))
            return candidate;
    }
    return nullptr;
}

Datum* PatientList::findNextPresentationState(Datum* series, Datum* current, const GUID&) {
    PatientNode* study = studyRowOf(series);
    PatientNode* seriesRow = study ? study->findNode(series) : nullptr;
    if (!seriesRow || seriesRow->m_nodes.empty())
        return nullptr;
    const auto& states = seriesRow->m_nodes;
    const int at = indexOf(seriesRow, current);
    if (at >= 0 && at + 1 < int(states.size()))
        if (Datum* next = itemOf(states[at + 1].get()))
            return next;
    return states.size() >= 2 ? itemOf(states.front().get()) : nullptr;
}

Datum* PatientList::findPresentationStateAfter(Datum* series, Datum* shown, const GUID& user) {
    return shown && shown->ext->presentationState ? findNextPresentationState(series, shown, user)
                                                  : findFirstPresentationStateOfDatum(series, user);
}

Datum* PatientList::findFirstPresentationStateOfDatum(Datum* series, const GUID&) {
    PatientNode* study = studyRowOf(series);
    PatientNode* seriesRow = study ? study->findNode(series) : nullptr;
    if (!seriesRow || seriesRow->m_nodes.empty())
        return nullptr;
    return itemOf(seriesRow->m_nodes.front().get());
}

} // namespace qen
