// Launch URLs on the command line: the first "pellix:" argument is copied out and every byte of
// it overwritten in the argument vector (which the process list shows); the other arguments go
// on in order; a URL that is no URI, is over 8 KiB or comes twice is refused, and its check leaves
// no copy of a password in freed memory; the delivery to the System's URL delegate comes after the
// singleton's boot, once.
#include "glue-linux/qenLinuxLaunchURL.h"

#include "core/system/qenSystem.h"
#include "support/qenFreedSecretWatch.h"
#include "support/qenProcessEnvironment.h"
#include "support/qenSystemFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <strings.h>
#include <vector>

namespace {

using qen::String;
using qen::test::Arguments;

struct LaunchCase {
    std::vector<std::string> arguments;
    const char* url;               // expected URL, empty for none
    std::vector<std::string> rest; // the arguments after argv[0] that go on
    bool refused = false;
};

TEST(LinuxLaunchURLTest, TakesTheURLOutAndOverwritesItsBytes) {
    const std::string secret = "pellix://srv.example/emrv1?u=x&pw=geheim";
    const LaunchCase cases[] = {
        {{}, "", {}},
        {{"--resources", "r"}, "", {"--resources", "r"}},
        {{secret}, secret.c_str(), {}},
        {{"--resources", "r", secret, "--dpi", "96"}, secret.c_str(), {"--resources", "r", "--dpi", "96"}},
        {{"PELLIX:pin?code=1"}, "PELLIX:pin?code=1", {}},
        {{"pellix://a/b?c=d%20e"}, "pellix://a/b?c=d%20e", {}},
        // Other schemes are no launch URL: the command line check refuses them as before.
        {{"https://example.org"}, "", {"https://example.org"}},
        {{secret, secret}, "", {}, true},
        {{"pellix://a b/"}, "", {}, true},
        {{"pellix://srv/\x01"}, "", {}, true},
        {{"pellix:" + std::string(8193 - 7, 'a')}, "", {}, true},
    };
    for (const LaunchCase& row : cases) {
        SCOPED_TRACE(::testing::PrintToString(row.arguments));
        Arguments arguments(row.arguments);
        std::vector<size_t> lengths;
        for (const std::string& text : arguments.texts)
            lengths.push_back(text.size());
        qen::LinuxLaunchArguments launch = qen::takeLinuxLaunchURL(arguments.argc(), arguments.argv());
        EXPECT_EQ(launch.url, row.url);
        EXPECT_EQ(!launch.error.empty(), row.refused) << launch.error;
        ASSERT_FALSE(launch.arguments.empty());
        EXPECT_EQ(launch.arguments.back(), nullptr);
        EXPECT_STREQ(launch.arguments[0], "pellix");
        std::vector<std::string> rest;
        for (size_t i = 1; i + 1 < launch.arguments.size(); ++i)
            rest.emplace_back(launch.arguments[i]);
        EXPECT_EQ(rest, row.rest);
        // The bytes the process list reads: every argument that started with "pellix:" is zeros.
        for (size_t i = 1; i < arguments.texts.size(); ++i) {
            const std::string& original = row.arguments[i - 1];
            if (original.size() >= 7 && strncasecmp(original.c_str(), "pellix:", 7) == 0)
                EXPECT_EQ(arguments.texts[i], std::string(lengths[i], '\0'));
            else
                EXPECT_EQ(arguments.texts[i], original);
        }
        // The error never repeats the URL.
        EXPECT_EQ(launch.error.find("geheim"), std::string::npos);
    }
}

TEST(LinuxLaunchURLTest, AcceptsExactly8KiB) {
    Arguments arguments({"pellix:" + std::string(8192 - 7, 'a')});
    qen::LinuxLaunchArguments launch = qen::takeLinuxLaunchURL(arguments.argc(), arguments.argv());
    EXPECT_TRUE(launch.error.empty()) << launch.error;
    EXPECT_EQ(launch.url.size(), 8192u);
}

// The check parses the URL; the parser's copies of its parts go wiped.
TEST(LinuxLaunchURLTest, TheCheckLeavesNoCopyOfAPasswordInFreedMemory) {
    const String url = "pellix://srv.example/emrv1?u=x&pw=geheim-passwort-1";
    qen::test::FreedSecretWatch released;
    EXPECT_EQ(qen::checkLinuxLaunchURL(url), "");
    released.stop();
    EXPECT_FALSE(released.sawReleased("geheim-passwort-1"));
}

std::vector<std::string>* g_calls = nullptr;
void recordURL(const String& url) {
    g_calls->push_back("url " + url);
}

class LinuxLaunchURLDeliveryTest : public qen::test::SystemTest {};

TEST_F(LinuxLaunchURLDeliveryTest, ReachesTheURLDelegateOnceAfterWhatWasPostedBefore) {
    std::vector<std::string> calls;
    g_calls = &calls;
    // Stands in for the boot of the singleton, which binds the URL delegate.
    system().deferredMainThreadCall.add([&] {
        calls.push_back("boot");
        system().delegateHandleURL.connect(&recordURL);
    });
    String url = "pellix://srv.example/emrv1?u=x&pw=geheim";
    qen::deliverLinuxLaunchURL(url);
    EXPECT_TRUE(url.empty());
    EXPECT_TRUE(calls.empty());
    system().processEvents(0);
    system().processEvents(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"boot", "url pellix://srv.example/emrv1?u=x&pw=geheim"}));
    EXPECT_TRUE(system().launchURL.empty());
}

} // namespace
