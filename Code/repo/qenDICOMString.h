// qen::DICOMString: the text of one DICOM attribute value with the decoders the user interface
// needs (person names, dates, the patient's sex), the mapping between Specific Character Set
// values and the text charsets of qen::String, and the generator of UIDs for data made on the
// device. The DICOM extension of a data item (qenDatumExtDICOM.h) keeps such texts undecoded.
#pragma once

#include "core/types/qenGregorianDate.h"
#include "core/types/qenString.h"

#include <cstdint>
#include <functional>

namespace qen {

class DICOMString {
public:
    // The UID root used until a deployment sets its own: an arc below the joint ISO/ITU-T
    // "example" arc 2.999, which belongs to no organisation. A site with a registered root
    // sets that one with setUIDRoot.
    static constexpr const char* DefaultUIDRoot = "2.999.4712.88.1.20.7.5";
    // Random components are appended while the UID is at most this long, so each one (at most
    // ".1023") keeps the UID within 60 characters, below the 64 that DICOM allows.
    static constexpr size_t UIDGrowthLimit = 55;
    static constexpr unsigned MaximumUIDComponents = 8;

    DICOMString() = default;
    explicit DICOMString(const String& text)
        : m_text(text) {}
    explicit DICOMString(const char* text)
        : m_text(text ? text : "") {}

    const String& getText() const { return m_text; }

    // The charset of a Specific Character Set value: trimmed and lower-cased, a value that
    // begins with "iso_ir 100" is ISO-8859-1, "iso_ir 138" ISO-8859-8, "iso_ir 192" UTF-8.
    // -1 for an empty value; -2 for any other, with the warning "unrecognized DICOM charset: ".
    static int getCharsetFromSpecifiedCharacterSet(String value);
    // The value written for a charset, or null for a charset DICOM text is not kept in.
    static const char* getDICOMcharset(String::Charset charset);

    // A date of exactly 8 characters (YYYYMMDD) or 10 with dots (YYYY.MM.DD); each part read
    // like atoi. Month 1-12 and day 1-31, else (and for any other text) the zeroed date.
    GregorianDate decodeDate() const;
    // The short text date in the system's language when year, month and day are all set;
    // else the text unchanged. The flag has no effect.
    String decodeDateAsString(bool longForm) const;

    // The five components of a person name's group (0 alphabetic, 1 ideographic, 2 and above
    // phonetic; groups are separated by "="). Components are separated by "^"; the suffix
    // keeps everything after the fourth "^". Missing ones are empty.
    void decodeNameComponents(String& family, String& given, String& middle, String& prefix, String& suffix,
                              unsigned group) const;
    // Prefix, given, middle, family and suffix of group 0, joined by single blanks, empty
    // components left out.
    String decodeName() const;
    // The translation of "dicom-gender-m" for M, "dicom-gender-f" for F, and "dicom-gender-o"
    // for every other code (the code is trimmed and upper-cased first). An empty or blank code is
    // a sex not recorded: the result is empty, never a word that passes for a recorded one.
    String decodeGender() const;

    // A new UID: the configured root, then up to eight random components of 0 to 1023, while
    // the text is at most UIDGrowthLimit characters. The numbers come from the System's
    // generator: UIDs must be unique, not secret. Empty, with an error line, without a System.
    static String generateZANTHVersion1UID();
    // The same from a given root and source of numbers (tests draw from a seeded generator).
    static String generateZANTHVersion1UID(const String& root, const std::function<uint32_t()>& random);

    // The root of generated UIDs. A root must be dot-separated decimal components without
    // leading zeros, at most UIDGrowthLimit characters (a shorter root leaves room for more
    // random components); another one is refused with an error line and the root stays.
    static bool setUIDRoot(const String& root);
    static String getUIDRoot();
    static bool isValidUIDRoot(const String& root);

private:
    String m_text;
};

} // namespace qen
