// qen::Repository: the patients the DICOM metadata form offers while the user types, each listed
// once and described by its latest import, and the study of a matching patient that a new photo
// joins.
#include "repo/qenDICOMString.h"
#include "repo/qenRepository.h"

#include <tuple>
#include <vector>

namespace qen {

Repository::Suggestion::Suggestion(DatumExtDICOM* dicom)
    : dicom(dicom) {
    if (!dicom)
        return;
    String family, given, middle, prefix, suffix;
    DICOMString(dicom->patientName).decodeNameComponents(family, given, middle, prefix, suffix, 0);
    familyName = family.trim_spaces().utf8_fix();
    givenName = given.trim_spaces().utf8_fix();
    patientID = dicom->patientID.trim_spaces();
    birthDate = DICOMString(dicom->patientBirth).decodeDate().formatAsShortDate(nullptr);
    patientSex = dicom->patientSex.trim_spaces();
}

void Repository::findSuggestions(Vector<Suggestion>& out, const GUID& user, const String& text) {
    std::vector<String> pieces;
    text.split(pieces, ' ');
    // A run of blanks types no word: an empty word would match every patient.
    Vector<String> words;
    for (const String& piece : pieces) {
        if (!piece.empty())
            words.push_back(piece.utf8_lowercase());
    }
    out.clear();
    if (words.empty())
        return;
    sortByInverseImportTime();
    Set<std::tuple<String, String, String, String>> listed;
    for (const SmartPointer<Datum>& datum : datums) {
        DatumExtDICOM* dicom = datum->ext->dicom.get();
        if (!dicom || !datum->hasAccess(user) || !dicom->containsPatientSearchString(words))
            continue;
        Suggestion suggestion(dicom);
        // The sex takes no part: a patient is its ID, birth date and name, byte for byte.
        if (listed
                .emplace(suggestion.patientID, suggestion.birthDate, suggestion.familyName,
                         suggestion.givenName)
                .second)
            out.push_back(std::move(suggestion));
    }
}

DatumExtDICOM* Repository::findSimiliarStudy(DatumExtDICOM* dicom) const {
    if (!dicom)
        return nullptr;
    for (const SmartPointer<Datum>& datum : datums) {
        DatumExtDICOM* other = datum->ext->dicom.get();
        if (other && other->patientName == dicom->patientName && other->patientID == dicom->patientID &&
            other->patientBirth == dicom->patientBirth && other->patientSex == dicom->patientSex &&
            other->studyDescription == dicom->studyDescription)
            return other;
    }
    return nullptr;
}

} // namespace qen
