// Cost of the notification banner's layout in the generated 16 px font on a 768 px wide screen:
// again with the text it already measured (a relayout from a bounds change or a fade), and with
// a new notification each time (parse, wrap and measure).
#include "core/gui/qenGadgetNotification.h"
#include "core/gui/qenTheme.h"
#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenNotification.h"
#include "core/system/qenSystem.h"
#include "core/types/qenSmartPointer.h"

#include <benchmark/benchmark.h>

namespace {

// Holds a banner that has already shown and measured one notification, so the loops below start
// from a laid-out state. The constructor starts the System first, then fills in the theme's font
// and sizes before the banner exists; one scene at a time owns the System.
class BannerScene {
public:
    BannerScene() {
        qen::System::initialize();
        qen::System* system = qen::internal::g_system;
        system->resourceLocator->addResourcePackagesFromDirectory(qen::getBuildResourceDirectory());
        qen::Theme* theme = system->getTheme();
        theme->m_fontMedium = system->getFont("font-tahoma-16");
        theme->m_sizeA = 40;
        theme->m_sizeB = 8;
        banner = new qen::GadgetNotification();
        banner->setBounds({{0, 0}, {768, 1024}});
        notification = new qen::Notification();
        notification->title = "Dr. Weber";
        notification->message = "The CT thorax of Anna Muster is ready; two series arrived from the archive.";
        banner->notifyUser(notification.get());
        banner->validateLayout();
    }
    ~BannerScene() {
        // Members are destroyed only after the destructor body, so both references are dropped by
        // hand here; otherwise they would be released after the System is gone.
        banner.reset();
        notification.reset();
        qen::System::deinitialize();
    }

    qen::SmartPointer<qen::GadgetNotification> banner;
    qen::SmartPointer<qen::Notification> notification;
};

void BM_BannerLayoutSameText(benchmark::State& state) {
    BannerScene scene;
    for (auto _ : state) {
        // Requests the layout again each time, since validateLayout on a clean gadget would leave
        // nothing to measure.
        scene.banner->postLayout();
        scene.banner->validateLayout();
        benchmark::DoNotOptimize(scene.banner->m_touchRect);
    }
}
BENCHMARK(BM_BannerLayoutSameText);

void BM_BannerLayoutNewNotification(benchmark::State& state) {
    BannerScene scene;
    const char* const messages[] = {
        "The CT thorax of Anna Muster is ready; two series arrived from the archive.",
        "The MR knee of Ben Beispiel is ready; four series arrived from the archive."};
    int i = 0;
    for (auto _ : state) {
        // The one Notification object is reused and only its text changes. Index 0 comes first and
        // repeats the constructor's message, so the first iteration brings no new text; from the
        // second on, each message differs from the one before.
        scene.notification->message = messages[i++ & 1];
        scene.banner->notifyUser(scene.notification.get());
        scene.banner->validateLayout();
        benchmark::DoNotOptimize(scene.banner->m_touchRect);
    }
}
BENCHMARK(BM_BannerLayoutNewNotification);

} // namespace
