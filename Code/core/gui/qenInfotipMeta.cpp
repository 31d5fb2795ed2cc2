// qen::InfotipMeta and the long-press help of qen::Gadget: the press timing, and the lookup of
// the help text (the System's language first, then English, markdown before plain text) that
// fills the application's help bubble.
#include "core/gui/qenInfotipMeta.h"

#include "core/gui/qenGadget.h"
#include "core/gui/qenGadgetHelp.h"
#include "core/rendering/qenTextActor.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "core/system/qenTouchState.h"
#include "core/types/qenBuffer.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qen {

namespace {

// Presses at most this long show no help.
constexpr uint32_t kHelpDelay = 1000;

uint32_t frameTime() {
    return internal::g_system ? internal::g_system->frameTime.load() : 0;
}

// A language code goes into resource names only when it is letters, digits, "-" and "_";
// anything else could point elsewhere or at nothing meaningful.
bool isPlainLanguageCode(const std::string& code) {
    if (code.empty())
        return false;
    for (char c : code) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

bool InfotipMeta::processTick(bool pressed) {
    if (!pressed) {
        m_pressStart = 0;
        return false;
    }
    if (m_pressStart == 0) {
        m_pressStart = frameTime();
        m_fired = false;
        return false;
    }
    if (m_fired)
        return false;
    if (uint32_t(frameTime() - m_pressStart) > kHelpDelay) {
        m_fired = true;
        return true;
    }
    return false;
}

void Gadget::setHelpResource(const char* name) {
    if (!m_infotip)
        m_infotip = std::make_unique<InfotipMeta>();
    m_infotip->m_resource = name ? String(name) : String();
}

void Gadget::infotipTick(bool pressed) {
    if (!m_infotipEnabled)
        return;
    Application* app = Object::application();
    GadgetHelp* help = app ? app->getHelpGadget() : nullptr;
    if (!help)
        return;
    if (!m_infotip)
        m_infotip = std::make_unique<InfotipMeta>();
    if (!m_infotip->processTick(pressed))
        return;

    // The press becomes the help: the gadget held down sees no end of its touch.
    if (TouchState* touches = ts())
        touches->clearAllOwners();
    SmartPointer<GadgetHelp> keep(help);
    help->trackGadget(this);
    help->setActive(true);

    std::string text = tr("default-button-help-text");
    TextActor::Parser parser = TextActor::ParserPlainLines;
    const std::string resource = m_infotip->m_resource;
    if (!resource.empty()) {
        std::vector<std::string> candidates;
        const std::string language = internal::g_system ? internal::g_system->language : std::string();
        if (isPlainLanguageCode(language)) {
            candidates.push_back(resource + "." + language + ".msm");
            candidates.push_back(resource + "." + language + ".txt");
        }
        candidates.push_back(resource + ".en.msm");
        candidates.push_back(resource + ".en.txt");
        for (const std::string& name : candidates) {
            Buffer buffer;
            // Most controls have no text in most languages: a missing candidate is the common
            // case, not an error worth a line.
            if (!buffer.loadFromResource(name.c_str(), true))
                continue;
            text.assign(reinterpret_cast<const char*>(buffer.data()), buffer.length());
            if (std::string_view(name).ends_with(".msm"))
                parser = TextActor::ParserMarkdown;
            break;
        }
    }
    help->m_text->setText(String(std::move(text)));
    help->m_text->setParser(parser);
}

} // namespace qen
