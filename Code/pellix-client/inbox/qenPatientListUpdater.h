// qen::PatientListUpdater: builds one tab's tree from a repository's items for
// qen::InboxNode::updateSubTree. The tree is new on every call, but its rows are carried over:
// each row the builder needs is looked for in the new tree, then in the previous one, and a row
// found there is move-constructed (contact rows: reused), so texts, marks, stars, touches and the
// open level survive. Only rows that did not exist before are composed. Lives for one call.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qen {

class Datum;
class GadgetTreeList;
class GadgetTreeListNode;
class InboxNode;
class PatientNode;

class PatientListUpdater : public Object {
    QEN_OBJECT(PatientListUpdater)
public:
    // A builder whose new root is move-constructed from root (of its list and type).
    PatientListUpdater(InboxNode* root, GadgetTreeListNode* current, GadgetTreeListNode* studyTrailingRow);
    ~PatientListUpdater() override;

    // Routes one item: contacts to performFromConversation, presentation states after their
    // referenced series, shared items and states of the share pool nowhere.
    void performFromDatum(Datum* item);
    // The contact row of one contact item.
    void performFromConversation(Datum* item);
    // Places one image, report or presentation state; referenced is the image item a state
    // refers to, null otherwise.
    void internalPerform(Datum* item, Datum* referenced);
    // Room in the indexes for that many items.
    void reserve(size_t items);

    SmartPointer<InboxNode> m_oldRoot;
    SmartPointer<GadgetTreeListNode> m_oldCurrent;
    SmartPointer<InboxNode> m_newRoot;
    SmartPointer<GadgetTreeListNode> m_newCurrent;
    SmartPointer<GadgetTreeListNode> m_studyTrailingRow;
    GadgetTreeList* m_list = nullptr;
    // Lower-case words separated by white space.
    String m_searchText;
    // Its non-empty words.
    Vector<String> m_searchWords;
    String m_patientIDIgnoringZeros;
    String m_patientID;
    String m_studyID;
    String m_studyInstanceUID;
    String m_seriesNumber;
    // Never filled by updateSubTree: the series instance UID filter is not applied.
    String m_seriesInstanceUID;
    bool m_favoritesOnly = false;
    GUID m_user;
    // Items skipped while their image description has not arrived.
    int32_t m_pendingCount = 0;

private:
    // A row of either tree and its parent study (for the lookups by item).
    // Of a row of the new tree: also the rows of the old tree it was carried over from.
    struct Place {
        PatientNode* patient = nullptr;
        PatientNode* study = nullptr;
        PatientNode* previousPatient = nullptr;
        PatientNode* previousStudy = nullptr;
    };

    bool admit(Datum* item, Datum* referenced, bool& hidden);
    bool passesSearchAndFilters(Datum* item);
    PatientNode* patientRow(Datum* item, const String& key, PatientNode*& previous);
    // Carries the previous row over, or composes a new one, for the given type.
    PatientNode* carryOver(PatientNode* previous);
    void composePatient(PatientNode* row, Datum* item);
    void composeStudy(PatientNode* row, Datum* item);
    void composeSeries(PatientNode* row, Datum* item, Datum* referenced);
    // The old tree's patient and study rows by item, and its patients by key (first in child
    // order), each indexed on first use.
    Place oldPlace(Datum* item);
    PatientNode* oldPatient(const String& key);

    // The new tree's rows by key and by item: the first in child order, as the lookups of
    // qen::InboxNode would find them, without scanning thousands of siblings per item.
    // Keys view the rows' own keys, which stay unchanged while the builder lives.
    std::unordered_map<std::string_view, PatientNode*> m_newPatients;
    std::unordered_map<const Datum*, Place> m_newPlaces;
    std::unordered_map<std::string_view, PatientNode*> m_oldPatients;
    std::unordered_map<const Datum*, Place> m_oldPlaces;
    bool m_oldPlacesIndexed = false;
    bool m_oldPatientsIndexed = false;
    // Hidden series already counted in this rebuild: states referring to one place it again.
    std::unordered_set<const Datum*> m_countedHidden;
};

} // namespace qen
