// qen::Datum: the meta data of a new series in the same study (a saved presentation state or a
// structured report): the patient and study copied, a new series UID below the source's, the
// study's next series number, the source's policy, and a fresh import time.
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenPacket.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatum.h"
#include "repo/qenRepository.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace qen {

namespace {

// DICOM's limit of a UID's length.
constexpr size_t MaximumUIDLength = 64;

// The decimal number a text starts with, as atoi reads it (blanks, a sign, digits), in 64 bits
// and held at their limits; 0 when the text starts with no number.
int64_t leadingNumber(const String& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

SmartPointer<Datum> Datum::cloneMetaDataForAuthor(const GUID& author, String authorName) const {
    const DatumExtDICOM* source = ext->dicom.get();
    if (!source || !ext->policy || !repository || !internal::g_system) {
        QEN_LOG_ERROR << asLogTag(false) << "cannot clone meta data without DICOM, policy and repository";
        return nullptr;
    }
    System& system = *internal::g_system;
    SmartPointer<Datum> clone(new Datum());
    SmartPointer<DatumExtDICOM> dicom = source->createCopyInSameStudy(author, std::move(authorName));

    dicom->seriesInstanceUID = source->seriesInstanceUID + "." + std::to_string(system.randomUInt());
    if (dicom->seriesInstanceUID.size() > MaximumUIDLength)
        dicom->seriesInstanceUID = DICOMString::generateZANTHVersion1UID();
    dicom->seriesDescription = source->seriesDescription;
    const int64_t now = system.getUTCDateTime();
    dicom->dateAvailable = 1;
    dicom->date = util::convertUTCDateTimeToLocalTime(now);

    int64_t highest = 0;
    for (const SmartPointer<Datum>& datum : repository->datums) {
        const DatumExtDICOM* other = datum->ext->dicom.get();
        if (other && other->studyInstanceUID == source->studyInstanceUID) {
            const int64_t number = leadingNumber(other->seriesNumber);
            if (number > highest)
                highest = number;
        }
    }
    // The number stays an integer string DICOM readers take (IS holds 32 bits).
    const int64_t next =
        highest >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : highest + 1;
    dicom->seriesNumber = std::to_string(next);
    clone->ext->dicom = dicom;

    SmartPointer<Packet> policy = ext->policy->serialize();
    clone->ext->policy = DatumExtPolicy::createFromPacket(policy.get());
    clone->ext->meta = new DatumExtMeta();
    clone->ext->meta->importFailed = 0;
    clone->ext->meta->importTime = now;
    return clone;
}

} // namespace qen
