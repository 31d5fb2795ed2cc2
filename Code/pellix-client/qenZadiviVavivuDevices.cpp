// qen::ZadiviVavivu: the tested devices and the usage warning of the environment warning screen.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qen {

// Decides whether the running device and OS count as tested, and builds the warning text from that
// result. detectDeviceOS turns the OS version into one number, checks it against the range of the
// matching table row and leaves its verdict in m_osUntested, m_testedOSText and
// m_certifiedOnTestedOS. createUsageWarning reads these members without detecting anything itself,
// so detection has to run before it.
const PellixDevice g_pellixDevices[PellixDeviceCount] = {
    {"iPhone7,1", 100000, 110000, 0},
    {"iPhone7,2", 100000, 110000, 0},
    {"iPad4,4", 100000, 110000, 0},
    {"iPad4,5", 100000, 110000, 0},
    {"iPad4,6", 100000, 110000, 0},
    {"iPad5,3", 100000, 110000, 0},
    {"iPad5,4", 100000, 110000, 0},
    {"iPad5,1", 100000, 110000, 0},
    {"iPad5,2", 100000, 110000, 0},
    {"iPad6,7", 100000, 110000, 0},
    {"iPad6,8", 100000, 110000, 0},
    {"Nexus 6", 60000, 80000, 0},
    {"Nexus 9", 60000, 80000, 0},
    {"MedPad M10", 40400, 80000, 0},
    // Linux desktops: the model is the machine name, the OS version Debian's release.
    {"x86_64", 120000, 130000, 0},
    {"aarch64", 120000, 130000, 0},
};

namespace {

// The OS release the client was tested on, quoted by the warning on any other.
constexpr const char* TestedOSText = "Debian 12\n";

// "major.minor.patch" as major * 10000 + minor * 100 + patch; parts that cannot be read, and
// negative ones, count 0. At most nine digits a part, so nothing overflows.
uint32_t osVersionNumber(const char* text) {
    int major = 0, minor = 0, patch = 0;
    // Reading stops at the first part that does not parse: "12" gives 120000, "10.3.2" gives
    // 100302.
    if (text)
        std::sscanf(text, "%9d.%9d.%9d", &major, &minor, &patch);
    const int64_t v =
        int64_t(std::max(major, 0)) * 10000 + int64_t(std::max(minor, 0)) * 100 + std::max(patch, 0);
    // Saturates instead of wrapping, since a wrapped huge version could land inside a tested
    // range.
    return v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v);
}

} // namespace

void ZadiviVavivu::detectDeviceOS() {
    System* system = internal::g_system;
    const char* model = system ? system->delegateGetDeviceModel.send() : nullptr;
    const char* osText = system ? system->delegateGetDeviceOSVersion.send() : nullptr;
    // strcmp needs a real string. An empty model matches no row, and an empty OS text becomes
    // version 0, which is below every range.
    model = model ? model : "";
    osText = osText ? osText : "";
    const uint32_t version = osVersionNumber(osText);
    QEN_LOG_INFO << "[PELLIX] detected enviroment"
                 << ", "
                 << "deviceModel"
                 << "=" << model << ", "
                 << "deviceOS"
                 << "=" << osText << ", "
                 << "version"
                 << "=" << version;

    // Range for a model without a row: an unlisted device reporting "10.3" (100300) still counts
    // as tested.
    uint32_t minVersion = 100000, maxVersion = 110000;
    for (const PellixDevice& device : g_pellixDevices) {
        if (std::strcmp(device.model, model) == 0) {
            minVersion = device.minVersion;
            maxVersion = device.maxVersion;
            QEN_LOG_INFO << "[PELLIX] device model found"
                         << ", "
                         << "minVersion"
                         << "=" << minVersion << ", "
                         << "maxVersion"
                         << "=" << maxVersion;
            break;
        }
    }

    // The upper bound is exclusive: on x86_64 "12.5" (120500) passes, "13" (130000) does not.
    // m_osUntested is only cleared here, never set, so the warning relies on its earlier value.
    if (version < minVersion || version >= maxVersion)
        m_testedOSText = TestedOSText;
    else
        m_osUntested = 0;
    if (Version::isVersionCERelease() && m_osUntested == 0)
        m_certifiedOnTestedOS = 1;
}

void ZadiviVavivu::createUsageWarning(String& text, const String& serverVersion, bool serverTooOld) {
    const bool risk = m_certifiedOnTestedOS == 0 || !serverVersion.empty() || serverTooOld;
    text.clear();
    // Replaces every other warning; without a translation the text stays empty.
    if (serverTooOld) {
        text = isTrValid("server-too-old") ? tr("server-too-old") : "";
        return;
    }
    if (risk)
        text = String(tr("intended-use")) + tr("warning-use-at-your-risk");
    if (m_osUntested) {
        QEN_LOG_WARNING << "untested device os: ";
        text += "\n";
        text += tr("warning-invalid-os");
        text += "\n";
        text += m_testedOSText;
        text += "\n";
    }
    // No versions are compared here: any non-empty serverVersion is reported as a mismatch, so the
    // caller passes an empty one when there is nothing to report.
    if (!serverVersion.empty()) {
        QEN_LOG_WARNING << "different server version: " << serverVersion;
        text += "\n";
        text += tr("warning-invalid-server-version");
        text += "\n";
        text += "Server version: " + serverVersion;
        text += "\n";
        text += String("Client version: ") + Version::getVersionString();
        text += "\n";
    }
}

} // namespace qen
