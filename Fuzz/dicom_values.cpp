// Fuzz target for DICOM values from the server: the bytes as the text of an attribute through
// every qen::DICOMString decoder, as the record of a DICOM extension, and as an extra-tags
// item. An extension that reads must write a record that reads back to the same bytes; no
// decoder may read outside the bytes.
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void touch(const qen::String& text) {
    fuzz::touch(text.data(), text.size());
}

// A DICOM extension record with a version suffix.
qen::SmartPointer<qen::Packet> receive(const std::string& bytes) {
    return fuzz::receive(203, qen::Packet::FlagVersionSuffix, bytes.data(), bytes.size());
}

void decodeAsText(const qen::String& text) {
    const qen::DICOMString value(text);
    fuzz::g_sink = fuzz::g_sink + uint64_t(qen::DICOMString::getCharsetFromSpecifiedCharacterSet(text) + 2);
    const qen::GregorianDate date = value.decodeDate();
    fuzz::g_sink = fuzz::g_sink + uint64_t(date.year + date.month + date.day);
    touch(value.decodeDateAsString(false));
    for (unsigned group = 0; group < 4; ++group) {
        qen::String family, given, middle, prefix, suffix;
        value.decodeNameComponents(family, given, middle, prefix, suffix, group);
        touch(family + given + middle + prefix + suffix);
    }
    touch(value.decodeName());
    touch(value.decodeGender());
}

// The extension's queries, and its record written and read back.
void exercise(const qen::DatumExtDICOM& dicom, const qen::String& text) {
    touch(dicom.getPatientKey());
    touch(dicom.getSeriesDescription());
    qen::Vector<qen::String> terms;
    text.split(terms, ' ');
    fuzz::g_sink = fuzz::g_sink + uint64_t(dicom.containsPatientSearchString(terms));
    touch(dicom.getExtraTagAsString(qen::DatumExtDICOM::TagSequenceName));
    qen::SmartPointer<qen::DatumExtDICOM> copy = dicom.createCopyInSameStudy(qen::GUID(), "author");
    touch(copy->getPatientKey());

    const std::string written = fuzz::encode(*dicom.serialize());
    qen::SmartPointer<qen::DatumExtDICOM> back = qen::DatumExtDICOM::createFromPacket(receive(written).get());
    if (!back || fuzz::encode(*back->serialize()) != written)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const qen::String text(bytes);
    decodeAsText(text);

    if (qen::SmartPointer<qen::DatumExtDICOM> dicom =
            qen::DatumExtDICOM::createFromPacket(receive(bytes).get()))
        exercise(*dicom, text);

    qen::DatumExtDICOM tags;
    qen::Item item;
    item.setData(data, uint32_t(size));
    tags.deserializeExtraTagsFromItem(item);
    // Record texts end at their first NUL, so only such texts read back the same.
    tags.patientName = qen::String(text.c_str());
    tags.patientBirth = qen::String(text.c_str()).substr(0, 10);
    exercise(tags, text);
    return 0;
}
