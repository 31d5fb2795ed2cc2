// The tested devices: which device model and OS version count as tested, the log lines of the
// check, Debian's release on Linux, and the usage warning composed from the check and the
// server's version.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/system/qenSystem.h"
#include "core/system/qenVersion.h"
#include "glue-linux/qenLinuxAdapter.h"
#include "pellix-client/qenShellFixture.h"
#include "support/qenLogLines.h"
#include "support/qenTemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tested_devices_test {

using qen::String;
using qen::ZadiviVavivu;

// What the platform answers for the device.
std::string g_model;
std::string g_osVersion;
const char* deviceModel() {
    return g_model.c_str();
}
const char* deviceOSVersion() {
    return g_osVersion.c_str();
}

class Devices : public qen::test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        shell = boot();
        system().delegateGetDeviceModel.connect(&deviceModel);
        system().delegateGetDeviceOSVersion.connect(&deviceOSVersion);
    }
    // The check again, from the start values, for that device.
    void detect(const char* model, const char* os) {
        g_model = model;
        g_osVersion = os;
        shell->m_osUntested = 1;
        shell->m_testedOSText = "Unknown\n";
        shell->m_certifiedOnTestedOS = 0;
        shell->detectDeviceOS();
    }

    ZadiviVavivu* shell = nullptr;
};

TEST_F(Devices, TestedTable) {
    struct Row {
        const char* model;
        const char* os;
        bool tested;
    };
    const Row rows[] = {
        {"iPad5,3", "10.3.1", true},    {"iPad5,3", "11.0", false}, {"iPad5,3", "10", true},
        {"Nexus 6", "7.1.2", true},     {"Nexus 6", "8.0", false},  {"Unknown,9", "10.0", true},
        {"Unknown,9", "9.3.5", false},  {"x86_64", "12", true},     {"aarch64", "12", true},
        {"x86_64", "13", false},        {"x86_64", "", false},      {"x86_64", "11.9.9", false},
        {"iPad5,3", "nonsense", false}, {"x86_64", "-12", false},   {"x86_64", "99999999999", false},
    };
    for (const Row& row : rows) {
        detect(row.model, row.os);
        EXPECT_EQ(shell->m_osUntested, row.tested ? 0 : 1) << row.model << " " << row.os;
        EXPECT_STREQ(shell->m_testedOSText.c_str(), row.tested ? "Unknown\n" : "Debian 12\n")
            << row.model << " " << row.os;
        EXPECT_EQ(shell->m_certifiedOnTestedOS, row.tested && qen::Version::isVersionCERelease() ? 1 : 0);
    }
}

TEST_F(Devices, LogLines) {
    {
        qen::test::LogLines log;
        detect("Nexus 9", "7.1.2");
        EXPECT_EQ(
            log.count(0, "[PELLIX] detected enviroment, deviceModel=Nexus 9, deviceOS=7.1.2, version=70102"),
            1);
        EXPECT_EQ(log.count(0, "[PELLIX] device model found, minVersion=60000, maxVersion=80000"), 1);
    }
    {
        // "10" reads as 100000; a model not in the table logs no find.
        qen::test::LogLines log;
        detect("Unknown,9", "10");
        EXPECT_EQ(log.count(0, "version=100000"), 1);
        EXPECT_EQ(log.count(0, "device model found"), 0);
    }
}

TEST_F(Devices, TheTableHoldsTheLinuxMachines) {
    int linuxRows = 0;
    for (const qen::PellixDevice& device : qen::g_pellixDevices) {
        ASSERT_NE(device.model, nullptr);
        EXPECT_LT(device.minVersion, device.maxVersion) << device.model;
        if (std::strcmp(device.model, "x86_64") == 0 || std::strcmp(device.model, "aarch64") == 0) {
            EXPECT_EQ(device.minVersion, 120000u);
            EXPECT_EQ(device.maxVersion, 130000u);
            ++linuxRows;
        }
    }
    EXPECT_EQ(linuxRows, 2);
}

TEST_F(Devices, UsageWarning) {
    const std::string risk =
        std::string(qen::Object::tr("intended-use")) + qen::Object::tr("warning-use-at-your-risk");
    String text = "old text";

    // Too old: only that text, whatever else applies.
    detect("x86_64", "13");
    shell->createUsageWarning(text, "4.0.0", true);
    EXPECT_EQ(std::string(text.c_str()),
              qen::Object::isTrValid("server-too-old") ? std::string(qen::Object::tr("server-too-old")) : "");

    // Certified on a tested system against a server of the same version: empty.
    detect("x86_64", "12");
    shell->m_certifiedOnTestedOS = 1;
    shell->createUsageWarning(text, "", false);
    EXPECT_EQ(std::string(text.c_str()), "");

    // Not certified: the risk text.
    shell->m_certifiedOnTestedOS = 0;
    shell->createUsageWarning(text, "", false);
    EXPECT_EQ(std::string(text.c_str()), risk);

    // An untested system quotes the tested one; another server version quotes both versions.
    detect("x86_64", "13");
    qen::test::LogLines log;
    shell->createUsageWarning(text, "4.7.3", false);
    const std::string expected = risk + "\n" + qen::Object::tr("warning-invalid-os") + "\nDebian 12\n\n" +
                                 "\n" + qen::Object::tr("warning-invalid-server-version") +
                                 "\nServer version: 4.7.3\n" +
                                 "Client version: " + qen::Version::getVersionString() + "\n";
    EXPECT_EQ(std::string(text.c_str()), expected);
    // The log line ends at the colon (trailing blanks are not kept).
    EXPECT_EQ(log.count(1, "untested device os:"), 1);
    EXPECT_EQ(log.count(1, "different server version: 4.7.3"), 1);
}

TEST(LinuxOSVersion, ReadsVersionIdOfOsRelease) {
    qen::test::TemporaryDirectory temp;
    struct Row {
        const char* content;
        const char* version;
    };
    for (const Row& row : {Row{"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "12"},
                           Row{"VERSION_ID=22.04\n", "22.04"}, Row{"VERSION_ID='13'\n", "13"},
                           Row{"NAME=Arch\n", ""}, Row{"", ""}, Row{"VERSION_ID=\"\n", "\""}}) {
        temp.write("os-release", row.content);
        EXPECT_STREQ(qen::readOSReleaseVersionID((temp / "os-release").c_str()).c_str(), row.version)
            << row.content;
    }
    EXPECT_STREQ(qen::readOSReleaseVersionID((temp / "missing").c_str()).c_str(), "");
    EXPECT_STREQ(qen::readOSReleaseVersionID(nullptr).c_str(), "");
    // This machine: Debian 12 reads as tested.
    if (qen::readOSReleaseVersionID("/etc/os-release") == "12") {
        EXPECT_STREQ(qen::linuxOSVersion().c_str(), "12");
    }
}

} // namespace tested_devices_test
