// qen::PellixViewerLogic: the display calibration. The device's measured curve (stored under the
// root), the built-in default curve, the GSDF lookup table built from either with its version
// counter, and the calibration mode the user chose (stored under the user's record).
#include "pellix/qenPellixViewerLogic.h"

#include "core/system/qenLogging.h"
#include "pellix/qenGSDF.h"
#include "pellix/qenPellixStoredValue.h"

namespace qen {

using pellix::childKey;
using pellix::Stored;

namespace {

// The built-in display curve: luminance in cd/m² at driving levels k/17.
constexpr float DefaultLuminance[18] = {0.19f,  0.83f,  3.38f,  8.18f,  15.59f, 24.97f,
                                        36.66f, 50.16f, 65.87f, 83.84f, 105.5f, 129.1f,
                                        155.9f, 188.1f, 223.7f, 264.3f, 307.0f, 343.0f};

// The stored sample pairs; false (with a warning naming the key) when an element is no float.
bool readSamples(const Item& key, Vector<Float2>& samples) {
    const Item* value = key.fetch();
    if (!value)
        return true;
    Vector<double> numbers;
    int pos = 0;
    while (pos < int(value->length())) {
        double number = 0;
        if (!value->decodeElementAsFloat(pos, number)) {
            QEN_LOG_WARNING << "[PELLIX] stored calibration 'samples' unreadable; rejected";
            return false;
        }
        numbers.push_back(number);
    }
    // An unpaired last element is dropped.
    for (size_t i = 0; i + 1 < numbers.size(); i += 2)
        samples.push_back(Float2{float(numbers[i]), float(numbers[i + 1])});
    return true;
}

} // namespace

bool PellixViewerLogic::buildGSDFLookup(float ambience, const Vector<Float2>& samples) {
    // Built aside so that a rejected calibration leaves the table and its version as they were.
    Vector<float> table(GSDFTableSize, 0.0f);
    if (!util::computeGSDF(ambience, table, samples))
        return false;
    m_gsdfLookup.swap(table);
    ++m_gsdfLookupVersion;
    return true;
}

bool PellixViewerLogic::calibrationExists() const {
    return childKey(m_rootItem, "calibration").exists();
}

void PellixViewerLogic::loadCalibration() {
    if (!calibrationExists())
        return;
    const Item calibration = childKey(m_rootItem, "calibration");
    double ambience = DefaultAmbience;
    switch (pellix::readStoredFloat(childKey(calibration, "ambience"), ambience)) {
    case Stored::Read:
        break;
    case Stored::Absent:
        QEN_LOG_WARNING << "[PELLIX] stored calibration has no 'ambience'; using " << double(DefaultAmbience);
        ambience = DefaultAmbience;
        break;
    case Stored::Mistyped:
        QEN_LOG_WARNING << "[PELLIX] stored calibration 'ambience' unreadable; rejected";
        return;
    }
    Vector<Float2> samples;
    if (!readSamples(childKey(calibration, "samples"), samples))
        return;
    buildGSDFLookup(float(ambience), samples);
}

void PellixViewerLogic::loadDefaultCalibration() {
    const Item marker = childKey(m_rootItem, "defaultCalibration");
    if (!marker.exists())
        signalShowMessage.send(AuthenticationCode::Message, tr("dicom-calibration-mode-first-default"));
    Item one;
    one.addInteger(1);
    marker.store(one);
    Vector<Float2> samples;
    for (int k = 0; k < 18; ++k)
        samples.push_back(Float2{float(k * 15) / 255.0f, DefaultLuminance[k] + DefaultAmbience});
    buildGSDFLookup(DefaultAmbience, samples);
}

bool PellixViewerLogic::slotCalibration(float ambience, const Vector<Float2>& samples) {
    // An unusable calibration is neither stored nor applied.
    if (!buildGSDFLookup(ambience, samples))
        return false;
    const Item calibration = childKey(m_rootItem, "calibration");
    Store* store = m_rootItem.getStore();
    if (store)
        store->begin();
    Item value;
    value.addFloat(ambience);
    childKey(calibration, "ambience").store(value);
    value.clear();
    for (const Float2& sample : samples) {
        value.addFloat(sample.x);
        value.addFloat(sample.y);
    }
    childKey(calibration, "samples").store(value);
    if (store)
        store->commit();
    return true;
}

void PellixViewerLogic::setCalibrationMode(int mode) {
    m_calibrationMode = mode;
    if (m_localUserItem.isEmpty()) {
        QEN_LOG_WARNING << "[PELLIX] calibration mode set with nobody signed in; not stored";
        return;
    }
    Item value;
    value.addInteger(mode);
    childKey(m_localUserItem, "calibrationMode").store(value);
}

int PellixViewerLogic::getCalibrationMode() const {
    if (m_localUserItem.isEmpty())
        return m_calibrationMode;
    int64_t mode = 0;
    switch (pellix::readStoredInteger(childKey(m_localUserItem, "calibrationMode"), mode)) {
    case Stored::Read:
        return int(mode);
    case Stored::Mistyped:
        QEN_LOG_WARNING << "[PELLIX] stored setting 'calibrationMode' unreadable; using 0";
        return 0;
    case Stored::Absent:
        break;
    }
    return 0;
}

} // namespace qen
