// The desktop services of the Linux client on a private session bus of its own (a dbus-daemon
// started here, with the tests' fake notification server): one Notify round trip through
// LinuxSessionBus (post, then steps until the server's id came back) against a bare blocking
// sd_bus_call of the same Notify; the bus pump of a step with no traffic against a bare
// sd_bus_process; and opening the browser (a fake xdg-open that exits at once, started and
// reaped) against posix_spawn and waitpid of the same program.
#include "core/system/qenNotification.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"
#include "glue-linux/qenLinuxBrowser.h"
#include "glue-linux/qenLinuxSessionBus.h"
#include "support/qenBuildPath.h"
#include "support/qenChildProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace linuxSessionBusBench {

using namespace std::chrono_literals;

// A private session bus with the fake notification server on it, for the whole run.
class PrivateBus {
public:
    PrivateBus() {
        if (!m_daemon.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"},
                            {"PATH=/usr/bin:/bin"}, "/") ||
            !m_daemon.waitForOutput("\n", 10s))
            return;
        std::string address = m_daemon.output();
        address.erase(address.find('\n'));
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        if (!m_server.start(qen::test::buildPath(QEN_FAKE_NOTIFICATION_SERVER), {},
                            {"DBUS_SESSION_BUS_ADDRESS=" + address}, "/") ||
            !m_server.waitForOutput("ready", 10s))
            return;
        m_ready = true;
    }
    ~PrivateBus() {
        for (qen::test::ChildProcess* child : {&m_server, &m_daemon}) {
            if (child->pid() > 0) {
                child->sendSignal(SIGTERM);
                child->finish(10s);
            }
        }
    }
    bool ready() const { return m_ready; }

private:
    qen::test::ChildProcess m_daemon;
    qen::test::ChildProcess m_server;
    bool m_ready = false;
};

PrivateBus& privateBus() {
    static PrivateBus bus;
    return bus;
}

// The System with a client on the private bus.
struct Client {
    Client() {
        qen::System::initialize();
        bus = new qen::LinuxSessionBus();
        if (bus->open())
            bus->attachToSystem(*qen::internal::g_system);
    }
    ~Client() {
        bus = nullptr;
        qen::System::deinitialize();
    }
    qen::SmartPointer<qen::LinuxSessionBus> bus;
};

void BM_LinuxNotifyRoundTrip(benchmark::State& state) {
    if (!privateBus().ready()) {
        state.SkipWithError("no private session bus");
        return;
    }
    Client client;
    qen::SmartPointer<qen::Notification> notification(new qen::Notification());
    notification->title = "Doe, Jane";
    notification->message = "CT thorax";
    notification->extraData.addInteger(42);
    qen::System& system = *qen::internal::g_system;
    for (auto _ : state) {
        const size_t before = client.bus->getOpenNotificationCount();
        system.delegateLocalOSNotification.send(notification.get());
        while (client.bus->getOpenNotificationCount() == before)
            client.bus->processEvents();
    }
}
BENCHMARK(BM_LinuxNotifyRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_SdBusNotifyCall(benchmark::State& state) {
    if (!privateBus().ready()) {
        state.SkipWithError("no private session bus");
        return;
    }
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        state.SkipWithError("no bus");
        return;
    }
    for (auto _ : state) {
        sd_bus_message* reply = nullptr;
        sd_bus_call_method(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", nullptr, &reply, "susssasa{sv}i",
                           "Pellix", uint32_t(0), "", "Doe, Jane", "CT thorax", 2, "default", "Open", 1,
                           "desktop-entry", "s", "pellix", int32_t(-1));
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
}
BENCHMARK(BM_SdBusNotifyCall)->Unit(benchmark::kMicrosecond);

void BM_LinuxBusPumpWithoutTraffic(benchmark::State& state) {
    if (!privateBus().ready()) {
        state.SkipWithError("no private session bus");
        return;
    }
    Client client;
    // The connection's start-up traffic first.
    for (int i = 0; i < 100; ++i)
        client.bus->processEvents();
    for (auto _ : state)
        client.bus->processEvents();
}
BENCHMARK(BM_LinuxBusPumpWithoutTraffic);

void BM_SdBusProcessWithoutTraffic(benchmark::State& state) {
    if (!privateBus().ready()) {
        state.SkipWithError("no private session bus");
        return;
    }
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        state.SkipWithError("no bus");
        return;
    }
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sd_bus_process(bus, nullptr));
    sd_bus_flush_close_unref(bus);
}
BENCHMARK(BM_SdBusProcessWithoutTraffic);

// A directory with xdg-open as a link to /bin/true, first on PATH while it lives.
class FakeXdgOpen {
public:
    FakeXdgOpen() {
        char pattern[] = "/tmp/qen-xdg-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_directory = pattern;
        m_link = m_directory + "/xdg-open";
        if (symlink("/bin/true", m_link.c_str()) != 0)
            return;
        if (const char* path = std::getenv("PATH"))
            m_path = path;
        setenv("PATH", (m_directory + ":" + m_path).c_str(), 1);
        m_ready = true;
    }
    ~FakeXdgOpen() {
        setenv("PATH", m_path.c_str(), 1);
        unlink(m_link.c_str());
        rmdir(m_directory.c_str());
    }
    bool ready() const { return m_ready; }

private:
    std::string m_directory;
    std::string m_link;
    std::string m_path;
    bool m_ready = false;
};

void BM_LinuxOpenBrowser(benchmark::State& state) {
    FakeXdgOpen fake;
    if (!fake.ready()) {
        state.SkipWithError("no fake xdg-open");
        return;
    }
    for (auto _ : state) {
        qen::openBrowserWithURL("https://example.org/help");
        // The steps collect it later; here the loop leaves the processor to the child meanwhile.
        while (qen::reapLinuxChildren() > 0)
            std::this_thread::sleep_for(20us);
    }
}
BENCHMARK(BM_LinuxOpenBrowser)->Unit(benchmark::kMicrosecond);

void BM_PosixSpawnAndWait(benchmark::State& state) {
    FakeXdgOpen fake;
    if (!fake.ready()) {
        state.SkipWithError("no fake xdg-open");
        return;
    }
    for (auto _ : state) {
        pid_t pid = -1;
        char name[] = "xdg-open";
        char url[] = "https://example.org/help";
        char* argv[] = {name, url, nullptr};
        if (posix_spawnp(&pid, name, nullptr, nullptr, argv, environ) == 0)
            waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(BM_PosixSpawnAndWait)->Unit(benchmark::kMicrosecond);

} // namespace linuxSessionBusBench
