// qen::PatientListUpdater and qen::InboxNode::updateSubTree: admission of each item (access,
// favourites, hidden state, pending descriptions, search words, identity filters), its placement
// under patient, study and series rows carried over from the previous tree, and the texts of the
// rows composed new.
#include "pellix-client/inbox/qenPatientListUpdater.h"

#include "core/gui/qenGadgetTreeList.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenSystem.h"
#include "pellix-client/inbox/qenContactNode.h"
#include "pellix-client/inbox/qenInboxNode.h"
#include "pellix-client/inbox/qenPatientNode.h"
#include "pellix-client/inbox/qenSrvInfoNode.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtMeta.h"
#include "repo/qenDatumExtPolicy.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenRepository.h"

#include <algorithm>

namespace qen {

namespace {

// Institution Name.
constexpr uint32_t TagInstitutionName = 0x00080080;

String orEmpty(const char* text) {
    return text ? String(text) : String();
}

// The words of a search text, split at white space, empty ones left out.
Vector<String> splitWords(const String& text) {
    Vector<String> words;
    String word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!word.empty())
                words.push_back(std::move(word));
            // The move leaves word without a dependable value, so it is emptied explicitly before
            // the next character is added. Runs of white space produce nothing: "ct  head" gives
            // "ct" and "head".
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no white space after it to trigger the push in the loop.
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// An item without meta extension counts as time 0, which never raises a row's event time, because
// rows start at 0 and take the maximum.
int64_t importTime(const Datum* item) {
    return item->ext->meta ? item->ext->meta->importTime : 0;
}

bool isState(const Datum* item) {
    return item->ext->presentationState != nullptr;
}

// The texts of the item's DICOM extension that rows and the search read, at their defaults where
// the extension or the field is missing.
struct DicomTexts {
    // The defaults are set first and replaced only by non-empty values, so an early return for an
    // item without DICOM extension still leaves texts fit to show. A name that decodes to nothing
    // also keeps its default.
    explicit DicomTexts(const Datum* item)
        : dicom(item->ext->dicom.get()) {
        name = Object::tr("patient-unknown");
        studyText = Object::tr("study-unknown");
        seriesText = Object::tr("series-unknown");
        if (!dicom)
            return;
        if (!dicom->patientSex.empty())
            sex = DICOMString(dicom->patientSex).decodeGender();
        if (String decoded = DICOMString(dicom->patientName).decodeName(); !decoded.empty())
            name = std::move(decoded);
        if (!dicom->studyDescription.empty())
            studyText = dicom->studyDescription;
        if (!dicom->seriesDescription.empty())
            seriesText = dicom->seriesDescription;
        sequenceName = dicom->getExtraTagAsString(DatumExtDICOM::TagSequenceName);
        pseudonymised = dicom->pseudonymization != 0;
    }

    // Borrowed from the item and null without a DICOM extension. Callers test it before reading
    // fields directly, and it must not outlive the item's extension.
    const DatumExtDICOM* dicom;
    String sex;
    String name;
    String studyText;
    String seriesText;
    String sequenceName;
    bool pseudonymised = false;
};

// The compared side of an identity filter: repaired, trimmed and, for the patient ID ignoring
// zeros, without leading zeros.
String filterSide(const String& text, bool repair, bool ignoringZeros) {
    // Spaces go before zeros, as a leading space would otherwise shield the zeros: " 0042" becomes
    // "0042" and then "42".
    String side = (repair ? text.utf8_fix() : text).trim_spaces();
    return ignoringZeros ? side.trim_leading_zeros() : side;
}

// insertNode for a row without parent: the parent's children stay in key order (they are only
// ever inserted), so a row whose key is not below the last child's goes to the end, found without
// walking the thousands of patients of a root.
void appendRow(GadgetTreeListNode* parent, GadgetTreeListNode* row) {
    // The shortcut is only for a row without parent; one that still has a parent goes through
    // insertNode. A key equal to the last child's also counts as in order, so rows with equal keys
    // keep the order in which they were added.
    if (!row->m_parentNode &&
        (parent->m_nodes.empty() || parent->m_nodes.back()->m_sortKey <= row->m_sortKey)) {
        row->m_parentNode = parent;
        parent->m_nodes.emplace_back(row);
        return;
    }
    parent->insertNode(row);
}

} // namespace

PatientListUpdater::PatientListUpdater(InboxNode* root, GadgetTreeListNode* current,
                                       GadgetTreeListNode* studyTrailingRow)
    : m_oldRoot(root)
    , m_oldCurrent(current)
    , m_studyTrailingRow(studyTrailingRow)
    , m_list(root->m_list) {
    // The new root is built from the old one, yet the old root's children are still searched
    // throughout the rebuild for rows to carry over. The move constructor therefore has to leave
    // them reachable.
    m_newRoot = new InboxNode(InboxNode::MoveConstructor, *root);
    // The root is the fallback for the current row; it is replaced as soon as the previously
    // current chat, patient or study row is carried over.
    m_newCurrent = m_newRoot.get();
}

PatientListUpdater::~PatientListUpdater() = default;

// m_newPlaces gets at most one entry per item, so the item count is an upper bound and the map
// need not grow during the rebuild.
void PatientListUpdater::reserve(size_t items) {
    m_newPlaces.reserve(items);
}

// Sends each item down one path: conversations become chat rows, series go straight to
// internalPerform, and a presentation state first brings in the series it refers to. The order of
// the repository's list therefore does not decide whether a state finds its series.
void PatientListUpdater::performFromDatum(Datum* item) {
    if (!item)
        return;
    if (item->ext->contact) {
        performFromConversation(item);
        return;
    }
    // Photos sent as chat messages carry this flag too, which keeps them out of the inbox although
    // they are ordinary image items otherwise.
    if (item->flags & Datum::FlagSharedPresentationState)
        return;
    if (!isState(item)) {
        internalPerform(item, nullptr);
        return;
    }
    Repository* repository = item->repository;
    if (item->ext->policy && repository && item->ext->policy->poolGUID == repository->sharePoolGUID)
        return;
    Datum* referenced =
        repository ? repository->clientGetReferencedDatumForPresentationState(m_user, item) : nullptr;
    // A state that refers to a state has no series to stand under: it is placed as missing,
    // which also keeps a chain of states from being followed.
    if (referenced && (referenced == item || isState(referenced)))
        referenced = nullptr;
    // Must run before the state itself, which looks up its series in m_newPlaces. Placing the same
    // series again later is harmless to the tree, since a series already under its study is not
    // added twice.
    if (referenced)
        internalPerform(referenced, nullptr);
    internalPerform(item, referenced);
}

// The user's own contact gets no row. With a search, every word must occur in the contact's name;
// the other texts of the conversation are not looked at.
void PatientListUpdater::performFromConversation(Datum* item) {
    const DatumExtContact* contact = item->getContact();
    if (!contact || !item->hasAccess(m_user) || contact->userGUID == m_user)
        return;
    String name = contact->userName;
    if (!m_searchWords.empty()) {
        const String lowered = name.utf8_lowercase();
        for (const String& word : m_searchWords)
            if (!lowered.contains(word))
                return;
    }

    // A chat row is matched by the user GUID of its contact, not by its item. The old row object
    // itself is put into the new tree, unlike patient, study and series rows, which are rebuilt
    // through their move constructor, so a chat that is current stays the same object.
    SmartPointer<ContactNode> row;
    for (const SmartPointer<GadgetTreeListNode>& child : m_oldRoot->m_nodes) {
        ContactNode* old = dynamic_cast<ContactNode*>(child.get());
        const DatumExtContact* oldContact =
            old && old->m_private->m_datum ? old->m_private->m_datum->getContact() : nullptr;
        if (oldContact && oldContact->userGUID == contact->userGUID) {
            row = old;
            break;
        }
    }
    if (row) {
        if (row.get() == m_oldCurrent.get())
            m_newCurrent = row.get();
    } else {
        // Icon, item and latest message are set only on a new row; the name below is refreshed on
        // carried-over rows as well, so a renamed contact shows at once.
        row = new ContactNode(m_list);
        row->m_private->m_icon.setSprite(contact->isGroup() ? "icon-group.png" : "icon-conversation.png");
        row->m_private->m_icon.m_scale = 0.9f;
        row->m_private->m_datum = item;
        row->loadLatestMessage();
    }
    row->m_private->m_nameText.setText(std::move(name));
    m_newRoot->insertNode(row.get());
}

// Decides whether an item may appear at all. False drops it without trace except for the pending
// count; a hidden item is still admitted, with hidden set, so that the caller can count it on its
// parent row.
bool PatientListUpdater::admit(Datum* item, Datum* referenced, bool& hidden) {
    hidden = false;
    if (!item->hasAccess(m_user))
        return false;
    // A state is as much a favourite as its series. In the favourites list the hidden mark is not
    // consulted, so a hidden favourite still shows there.
    if (m_favoritesOnly) {
        if (!(referenced ? referenced : item)->isFavoriteOfUser(m_user))
            return false;
    } else {
        hidden = item->isHiddenByUser(m_user);
    }
    // Such an item has nothing to display yet. It is counted after the access and favourites
    // checks, so the status line does not report items that this user or this list would not get
    // anyway.
    if (!item->ext->image && !item->hasImportFailed() && !isState(item) && !item->ext->structuredReport) {
        ++m_pendingCount;
        return false;
    }
    return true;
}

// Search and filters must both pass. The search wants each word in at least one of the texts, not
// all in the same one: "smith ct" finds a patient Smith with modality CT. The words are compared
// as given, so the search text has to arrive in lower case, as PatientList stores it.
bool PatientListUpdater::passesSearchAndFilters(Datum* item) {
    const DatumExtDICOM* dicom = item->ext->dicom.get();
    if (!m_searchWords.empty()) {
        const DicomTexts texts(item);
        const String lowered[] = {
            texts.name.utf8_lowercase(),
            texts.studyText.utf8_lowercase(),
            texts.seriesText.utf8_lowercase(),
            dicom ? dicom->patientID.utf8_lowercase() : String(),
            dicom ? dicom->studyID.utf8_lowercase() : String(),
            dicom ? dicom->seriesNumber.utf8_lowercase() : String(),
            dicom ? dicom->modality.utf8_lowercase() : String(),
        };
        for (const String& word : m_searchWords) {
            if (std::none_of(std::begin(lowered), std::end(lowered),
                             [&](const String& text) { return text.contains(word); }))
                return false;
        }
    }

    // Whole-text comparisons; a set filter fails an item without the field. The patient ID
    // ignoring zeros counts only while the exact patient ID filter is empty, and only the other
    // filters ask for the full download of the items they let through.
    struct Filter {
        const String* wanted;
        const String DatumExtDICOM::*field;
        bool ignoringZeros;
    };
    // An exact patient ID replaces the first entry's filter with null, so the two patient ID rules
    // are never applied together.
    const Filter filters[] = {
        {m_patientID.empty() ? &m_patientIDIgnoringZeros : nullptr, &DatumExtDICOM::patientID, true},
        {&m_patientID, &DatumExtDICOM::patientID, false},
        {&m_studyID, &DatumExtDICOM::studyID, false},
        {&m_studyInstanceUID, &DatumExtDICOM::studyInstanceUID, false},
        {&m_seriesNumber, &DatumExtDICOM::seriesNumber, false},
        {&m_seriesInstanceUID, &DatumExtDICOM::seriesInstanceUID, false},
    };
    bool downloadWanted = false;
    for (const Filter& filter : filters) {
        if (!filter.wanted || filter.wanted->empty())
            continue;
        if (!dicom)
            return false;
        // Only the item's side is repaired, but both sides are trimmed alike. Ignoring zeros, a
        // wanted "00123" matches a stored "0123 ", as both end up as "123"; with the exact filter
        // they differ.
        const String have = filterSide(dicom->*filter.field, true, filter.ignoringZeros);
        // The empty test matters for a wanted text of spaces only: it is not empty above but trims
        // to nothing, and would otherwise match items that lack the field.
        if (have.empty() || have != filterSide(*filter.wanted, false, filter.ignoringZeros))
            return false;
        if (!filter.ignoringZeros)
            downloadWanted = true;
    }
    // Asked for only after every filter has matched, so an item that fails a later filter does not
    // start a download because of an earlier match.
    if (downloadWanted)
        item->startDownload(-1);
    return true;
}

// Used for patient and study rows. The caller must put the returned row into the new tree, which
// then owns it. The previous row is still searched for its children afterwards, so the move must
// leave those in place.
PatientNode* PatientListUpdater::carryOver(PatientNode* previous) {
    PatientNode* row = new PatientNode(PatientNode::MoveConstructor, *previous);
    if (previous == m_oldCurrent.get())
        m_newCurrent = row;
    return row;
}

// Finds the old patient and study rows of an item by the item itself, so it works even when its
// DICOM keys have changed since. The index is built on the first call only, because most rebuilds
// can do with the places noted in m_newPlaces. An unknown item yields a Place of null pointers.
PatientListUpdater::Place PatientListUpdater::oldPlace(Datum* item) {
    if (!m_oldPlacesIndexed) {
        m_oldPlacesIndexed = true;
        for (const SmartPointer<GadgetTreeListNode>& p : m_oldRoot->m_nodes) {
            PatientNode* patient = dynamic_cast<PatientNode*>(p.get());
            if (!patient || patient->m_private->m_type != PatientNode::Patient)
                continue;
            for (const SmartPointer<GadgetTreeListNode>& s : patient->m_nodes) {
                PatientNode* study = dynamic_cast<PatientNode*>(s.get());
                if (!study || study->m_private->m_type != PatientNode::Study)
                    continue;
                for (const SmartPointer<GadgetTreeListNode>& r : study->m_nodes)
                    if (PatientNode* row = dynamic_cast<PatientNode*>(r.get()))
                        m_oldPlaces.emplace(row->m_private->m_datum.get(), Place{patient, study});
            }
        }
    }
    const auto found = m_oldPlaces.find(item);
    return found != m_oldPlaces.end() ? found->second : Place();
}

// The map's keys are views into the old rows' own key strings. Those rows have to stay alive, and
// their keys unchanged, for as long as the updater is in use, also after a row was carried over.
// If two old rows share a key, the first one is found.
PatientNode* PatientListUpdater::oldPatient(const String& key) {
    if (!m_oldPatientsIndexed) {
        m_oldPatientsIndexed = true;
        m_oldPatients.reserve(m_oldRoot->m_nodes.size());
        for (const SmartPointer<GadgetTreeListNode>& p : m_oldRoot->m_nodes)
            if (PatientNode* patient = dynamic_cast<PatientNode*>(p.get()))
                m_oldPatients.emplace(std::string_view(patient->m_private->m_key), patient);
    }
    const auto found = m_oldPatients.find(std::string_view(key));
    return found != m_oldPatients.end() ? found->second : nullptr;
}

// Returns the one row of this patient in the new tree, creating it on first use. The previous row
// is reported even when the new row already exists, because the caller needs it to find old study
// rows for each further item.
PatientNode* PatientListUpdater::patientRow(Datum* item, const String& key, PatientNode*& previous) {
    previous = oldPatient(key);
    if (const auto found = m_newPatients.find(std::string_view(key)); found != m_newPatients.end())
        return found->second;
    PatientNode* row;
    if (previous) {
        row = carryOver(previous);
    } else {
        row = new PatientNode(m_list, PatientNode::Patient);
        composePatient(row, item);
    }
    appendRow(m_newRoot.get(), row);
    // A carried-over row may bring the values of the last rebuild. Since times are only raised by
    // maximum, an old 900 would remain after its item has gone; starting from 0, remaining items
    // of 500 and 700 give 700.
    row->m_private->m_lastEventTime = 0;
    row->m_hiddenCount = 0;
    // The view refers to the key stored in the row, not to the parameter, whose string ends with
    // the caller. This relies on the row's key being equal to the one looked up; otherwise the
    // next item would get a second patient row.
    m_newPatients.emplace(std::string_view(row->m_private->m_key), row);
    return row;
}

// Places one admitted item: first its patient and study rows are found, carried over or created,
// then the series or state row is added below. A state with a referenced series takes the rows of
// that series rather than those its own DICOM data would name.
void PatientListUpdater::internalPerform(Datum* item, Datum* referenced) {
    bool hidden = false;
    if (!admit(item, referenced, hidden) || !passesSearchAndFilters(item))
        return;

    const int64_t time = importTime(item);
    const DatumExtDICOM* dicom = item->ext->dicom.get();
    // Items without DICOM extension all have an empty patient and study key and so gather under
    // one patient row and one study row.
    const String key = dicom ? dicom->getPatientKey() : String();
    const String studyKey = dicom ? dicom->studyInstanceUID.trim_spaces() : String();
    const bool state = isState(item);

    // Patient and study rows: those of the referenced series for a state that has one.
    PatientNode* patient = nullptr;
    PatientNode* previousPatient = nullptr;
    PatientNode* study = nullptr;
    PatientNode* previousStudy = nullptr;
    if (state && referenced) {
        // No place means that the series was refused, filtered out or hidden just before. The
        // state is then left out too, instead of being shown as if its series were missing.
        const auto place = m_newPlaces.find(referenced);
        if (place == m_newPlaces.end())
            return;
        patient = place->second.patient;
        study = place->second.study;
        // Where the series row was carried over from, else where the old tree holds the item.
        const Place old = place->second.previousStudy
                              ? Place{place->second.previousPatient, place->second.previousStudy}
                              : oldPlace(referenced);
        // If the series row was composed new, its old position is looked up by item, for instance
        // when the series changed its study. Both pointers may be null; the state row is then
        // composed new as well.
        previousPatient = old.patient;
        previousStudy = old.study;
        patient->m_private->m_lastEventTime = std::max(patient->m_private->m_lastEventTime, time);
    } else {
        patient = patientRow(item, key, previousPatient);
        patient->m_private->m_lastEventTime = std::max(patient->m_private->m_lastEventTime, time);
        // The old study is sought only under the old row of the same patient, so a study that
        // moves to another patient gets a new row.
        previousStudy = previousPatient ? previousPatient->findNode(studyKey) : nullptr;
        study = patient->findNode(studyKey);
        if (!study) {
            if (previousStudy) {
                study = carryOver(previousStudy);
            } else {
                study = new PatientNode(m_list, PatientNode::Study);
                composeStudy(study, item);
            }
            appendRow(patient, study);
            // The same trailing row object is handed to every study row, carried over or new.
            study->m_trailingNode = m_studyTrailingRow;
            study->m_private->m_lastEventTime = 0;
            study->m_hiddenCount = 0;
        }
    }
    study->m_private->m_lastEventTime = std::max(study->m_private->m_lastEventTime, time);

    // A hidden series leaves its study row with a raised count but gets no row and no entry in
    // m_newPlaces, so its states are dropped as well.
    if (hidden && !state) {
        // Once per rebuild, however many states place the series again before themselves.
        if (m_countedHidden.insert(item).second)
            study->m_hiddenCount += 1;
        return;
    }
    // Reached again when a state has already brought in this series, or when several states refer
    // to it.
    if (study->findNode(item))
        return;

    if (!state) {
        PatientNode* previous = previousStudy ? previousStudy->findNode(item) : nullptr;
        PatientNode* row;
        if (previous) {
            row = new PatientNode(PatientNode::MoveConstructor, *previous);
        } else {
            row = new PatientNode(m_list, PatientNode::Series);
            composeSeries(row, item, nullptr);
        }
        row->m_private->m_lastEventTime = time;
        appendRow(study, row);
        // The previous rows are noted only if the series row was really carried over from them;
        // nulls tell a state to search the old tree instead.
        m_newPlaces.emplace(item, Place{patient, study, previous ? previousPatient : nullptr,
                                        previous ? previousStudy : nullptr});
        return;
    }

    PatientNode* previous = nullptr;
    if (previousStudy) {
        if (referenced)
            if (PatientNode* previousSeries = previousStudy->findNode(referenced))
                previous = previousSeries->findNode(item);
        // A state that stood under its study as missing before.
        if (!previous)
            previous = previousStudy->findNode(item);
    }
    // Held by a smart pointer because a hidden state returns below without being inserted, and its
    // row must then be released.
    SmartPointer<PatientNode> row;
    if (previous) {
        row = new PatientNode(PatientNode::MoveConstructor, *previous);
        // A state's lines follow its upload ("Sending to server" until the server has it) and
        // its series (missing, or found again): they are composed again, unlike a series' texts.
        row->m_private->m_missingSeries = false;
    } else {
        row = new PatientNode(m_list, PatientNode::PresentationState);
    }
    composeSeries(row.get(), item, referenced);
    row->m_private->m_lastEventTime = time;

    // A state raises its series' event time even when hidden, and a hidden one is counted on the
    // series row in place of being shown.
    PatientNode* series = referenced ? study->findNode(referenced) : nullptr;
    if (series) {
        series->m_private->m_lastEventTime = std::max(series->m_private->m_lastEventTime, time);
        if (hidden)
            series->m_hiddenCount += 1;
        else
            appendRow(series, row.get());
        return;
    }
    // Without a series row there is nothing to count a hidden state on, so it simply does not
    // appear.
    if (hidden)
        return;
    PatientNodePrivate& p = *row->m_private;
    // composeSeries has just written m_info anew, so the line has to be added on every rebuild.
    // That is why the flag of a carried-over row is cleared above: left set, it would suppress the
    // line.
    if (!p.m_missingSeries) {
        p.m_info += "{eol}";
        p.m_info += tr("missing-series");
    }
    p.m_missingSeries = true;
    appendRow(study, row.get());
}

// ---- texts of rows composed new ----

void PatientListUpdater::composePatient(PatientNode* row, Datum* item) {
    const DicomTexts texts(item);
    PatientNodePrivate& p = *row->m_private;
    String title = tr(texts.pseudonymised ? "pseudonym" : "patient");
    title += ": ";
    title += texts.name.trim_spaces();
    if (!texts.sex.empty()) {
        title += " (";
        title += texts.sex;
        title += ")";
    }
    p.m_titleText.setText(std::move(title));

    String info;
    if (!texts.dicom) {
        // A pseudonymised patient gets no info text at all: neither an ID or birth date nor the
        // red notes that these are absent. Values from the DICOM data are escaped, since the info
        // text is read as markup and a brace in an ID could be taken for a tag.
        info = tr("patient-no-dicom-metadata");
    } else if (!texts.pseudonymised) {
        if (texts.dicom->patientID.empty())
            info = "{color:white-red}{tr:patient-noid}{color:main}";
        else
            info = "ID: " + util::escapeMarkup(texts.dicom->patientID);
        if (!texts.dicom->patientBirth.empty())
            info += "{eol}{tr:birth}: " +
                    util::escapeMarkup(DICOMString(texts.dicom->patientBirth).decodeDateAsString(true));
        else
            info += "{eol}{color:white-red}{tr:patient-no-birthdate}{color:main}";
    }
    p.m_info = std::move(info);
    // Has to be formed exactly as the key in internalPerform, by which the row is found in this
    // and the next rebuild.
    p.m_key = texts.dicom ? texts.dicom->getPatientKey() : String();

    row->m_markable = false;
    row->m_favoriteMarker = false;
    row->m_tappable = false;
    row->m_expanded = true;
    row->m_childIndent = 0;
    row->m_skipOnBack = true;
}

// Runs only for a study without a previous row, with the first item placed under it; later items
// of the study do not alter these texts.
void PatientListUpdater::composeStudy(PatientNode* row, Datum* item) {
    const DicomTexts texts(item);
    PatientNodePrivate& p = *row->m_private;
    p.m_titleText.setText(String(tr("study")) + ": " + texts.studyText);

    String info;
    const DatumExtDICOM* dicom = texts.dicom;
    if (dicom && !dicom->studyID.empty())
        info = "ID: " + util::escapeMarkup(dicom->studyID);
    else if (!texts.pseudonymised)
        info = tr("study-noid");
    // A date with a zero year, month or day is left out altogether rather than shown in part.
    if (dicom && dicom->studyDate.year != 0 && dicom->studyDate.month != 0 && dicom->studyDate.day != 0)
        info += "{eol}{tr:studydate}: " + dicom->studyDate.formatAsShortTextDate(nullptr);
    if (dicom && dicom->checkExtraTag(TagInstitutionName)) {
        const String institution = dicom->getExtraTagAsString(TagInstitutionName).trim_spaces();
        if (!institution.empty())
            info += "{eol}{tr:institution}: " + util::escapeMarkup(institution);
    }
    p.m_info = std::move(info);
    // Trimmed like the study key in internalPerform; an untrimmed UID would never be found again
    // and each item would open another study row.
    p.m_key = dicom ? dicom->studyInstanceUID.trim_spaces() : String();
}

// Serves both series and state rows and replaces title and info completely. Series pass null as
// referenced; a state does so when its series could not be resolved, and then has no slice or
// upload lines.
void PatientListUpdater::composeSeries(PatientNode* row, Datum* item, Datum* referenced) {
    const DicomTexts texts(item);
    PatientNodePrivate& p = *row->m_private;
    const bool state = isState(item);
    const DatumExtDICOM* dicom = texts.dicom;
    p.m_datum = item;

    String title;
    if (state) {
        const DatumExtPresentationState& ext = *item->ext->presentationState;
        // The state's own content description comes first. Its series description is used only if
        // it differs from that of the referenced series, as repeating the parent row's text would
        // tell nothing.
        const DatumExtDICOM* referencedDicom = referenced ? referenced->ext->dicom.get() : nullptr;
        if (!ext.contentDescription.empty())
            title = String::format("%s: %s", tr("presentation-state"), ext.contentDescription.c_str());
        else if (dicom && referencedDicom && !dicom->seriesDescription.empty() &&
                 dicom->seriesDescription != referencedDicom->seriesDescription)
            title = String::format("%s: %s", tr("presentation-state"), dicom->seriesDescription.c_str());
        else
            title = tr("presentation-state");
    } else {
        title = tr(item->ext->structuredReport ? "report" : "series");
        title += ": ";
        title += texts.seriesText;
        if (!texts.sequenceName.empty()) {
            title += ", ";
            title += texts.sequenceName;
        }
    }
    p.m_titleText.setText(std::move(title));

    String info;
    if (dicom && !dicom->seriesNumber.empty())
        info = "ID: " + util::escapeMarkup(dicom->seriesNumber);
    else if (!state)
        info = tr("series-noid");
    // The repository's modality line carries its own markup and escapes the DICOM text in it.
    const String modality = item->getHRModality().utf8_fix();
    // "PR" is the DICOM modality of presentation states, which the title already says, so it is
    // dropped for them.
    if (!modality.empty() && !(state && modality == "PR")) {
        if (!info.empty())
            info += "{eol}";
        info += tr("modality");
        info += ": ";
        info += modality;
    }
    if (const DatumExtImage* image = item->ext->image.get(); image && image->dimensionInterpretation != 1) {
        if (image->dimensionInterpretation == 2)
            info += String::format("{eol}Frames: %d", image->extents[2]);
        else
            info += String::format("{eol}{tr:slices}: %d", image->extents[2]);
    }
    int slice = 0, axis = 0, thickness = 0;
    if (state && referenced &&
        item->ext->presentationState->getReferencedSlices(referenced, slice, axis, thickness)) {
        if (!info.empty())
            info += "{eol}";
        static const char* const axes[] = {"XY-", "XZ-", "YZ-"};
        // An axis outside 0 to 2 only loses its prefix; the check also keeps the index within the
        // table.
        if (axis >= 0 && axis <= 2)
            info += axes[axis];
        // Slices are counted from 0 in the data and from 1 on screen: slice 0 is shown as 1.
        info += String::format("{tr:slice}: %d", slice + 1);
        // The thickness counts slices on either side of the middle one, so 1 is shown as 3 slices
        // and 2 as 5; 0 adds nothing.
        if (thickness >= 1)
            info += String::format(", {tr:thick-slices}: %d", 2 * thickness + 1);
        const int32_t flags = item->flags;
        // The first match wins. A pending meta uploader outranks an earlier failure or success
        // while no upload runs, and a running flag counts as progress only until the succeeded
        // flag joins it.
        const char* upload = nullptr;
        if (!(flags & Datum::FlagPacsUploadRunning) && item->uploadMetaUserGUID != GUID())
            upload = "sending-to-server";
        else if ((flags & (Datum::FlagPacsUploadRunning | Datum::FlagPacsUploadSucceeded)) ==
                 Datum::FlagPacsUploadRunning)
            upload = "pacs-upload-in-progress";
        else if (flags & Datum::FlagExportFailed)
            upload = "export-failed";
        else if (flags & Datum::FlagPacsUploadSucceeded)
            upload = "pacs-upload-success";
        if (upload) {
            info += "{eol}";
            info += tr(upload);
        }
    }
    p.m_info = std::move(info);

    // Favourites are decided by the series, so a state row offers no marker of its own. Series
    // rows start expanded to show their states.
    if (state)
        row->m_favoriteMarker = false;
    else
        row->m_expanded = true;
}

// ---- the rebuild ----

void InboxNode::updateSubTree(SmartPointer<InboxNode>& root, SmartPointer<GadgetTreeListNode>& current,
                              SmartPointer<GadgetTreeListNode> studyTrailingRow, const GUID& user,
                              Repository* repository, SrvInfoNode* info, const char* emptyText,
                              const char* searchText, bool favoritesOnly, const char* patientID,
                              const char* patientIDIgnoringZeros, const char* studyID,
                              const char* studyInstanceUID, const char* seriesNumber, const char*) {
    // Builds a complete second tree and exchanges it for the old one only at the end; root and
    // current are both in and out parameters. A null root leaves everything as it was.
    if (!root)
        return;
    SmartPointer<PatientListUpdater> builder(
        new PatientListUpdater(root.get(), current.get(), studyTrailingRow.get()));
    builder->m_favoritesOnly = favoritesOnly;
    builder->m_user = user;
    builder->m_searchText = orEmpty(searchText);
    // A search of white space only gives no words and so filters nothing.
    builder->m_searchWords = splitWords(builder->m_searchText);
    builder->m_patientID = orEmpty(patientID);
    builder->m_patientIDIgnoringZeros = orEmpty(patientIDIgnoringZeros);
    builder->m_studyID = orEmpty(studyID);
    builder->m_studyInstanceUID = orEmpty(studyInstanceUID);
    builder->m_seriesNumber = orEmpty(seriesNumber);

    if (repository) {
        builder->reserve(repository->getDatums().size());
        // A copy: downloads that the filters start may announce changes, never edit the list,
        // but the items are held anyway (in one block rather than a node per item).
        const List<SmartPointer<Datum>>& datums = repository->getDatums();
        const Vector<SmartPointer<Datum>> items(datums.begin(), datums.end());
        for (const SmartPointer<Datum>& item : items)
            builder->performFromDatum(item.get());
    }
    InboxNode* newRoot = builder->m_newRoot.get();
    // An empty text, not a skipped call, removes the pending count of an earlier rebuild.
    if (info)
        info->setLine(
            3, builder->m_pendingCount != 0
                   ? String::formatTranslated("series-pending", "d", int(builder->m_pendingCount)).c_str()
                   : "");
    // Copied so that the loop stays valid should a patient row change the root's list while it
    // updates itself.
    const Vector<SmartPointer<GadgetTreeListNode>> children = newRoot->m_nodes;
    for (const SmartPointer<GadgetTreeListNode>& child : children)
        if (PatientNode* patient = dynamic_cast<PatientNode*>(child.get()))
            patient->updateRemainingInfo(user);
    if (info) {
        // Asked after the patient rows were updated, so that it sees their final state. With no
        // active row, the list's own empty text appears, or "no-entry" if a search text is set.
        const bool anyActive =
            std::any_of(children.begin(), children.end(),
                        [](const SmartPointer<GadgetTreeListNode>& c) { return c->isActive(); });
        if (anyActive)
            info->setLine(5, nullptr);
        else
            info->setLine(5, builder->m_searchText.empty() ? orEmpty(emptyText).c_str() : tr("no-entry"));
    }
    GadgetTreeListNode* newCurrent = builder->m_newCurrent.get();
    // A carried-over current row that is no longer active cannot stay current, so the list goes
    // back to the new root.
    current = newCurrent && newCurrent->isActive() ? newCurrent : static_cast<GadgetTreeListNode*>(newRoot);
    root = builder->m_newRoot;
}

} // namespace qen
