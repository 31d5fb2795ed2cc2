// kova::LevelWindowProperty: the held level window, its comparison and its text.
#include "core-kova/kovaLevelWindowProperty.h"

namespace kova {

// Wraps a level window as a property that can be compared, assigned and printed.
LevelWindowProperty::LevelWindowProperty() = default;

LevelWindowProperty::LevelWindowProperty(const LevelWindow& levelWindow) {
    // The member already holds its default here, so an equal argument skips Modified. A different
    // range or fixed flag alone also counts as a difference.
    if (levelWindow != m_LevelWindow) {
        m_LevelWindow = levelWindow;
        Modified();
    }
}

LevelWindowProperty::~LevelWindowProperty() = default;

LevelWindowProperty::Pointer LevelWindowProperty::New(const LevelWindow& levelWindow) {
    return AdoptNew(new Self(levelWindow));
}

std::string LevelWindowProperty::GetValueAsString() const {
    std::ostringstream text = ClassicTextStream();
    text << "L:" << m_LevelWindow.GetLevel() << " W:" << m_LevelWindow.GetWindow();
    return text.str();
}

bool LevelWindowProperty::IsEqual(const BaseProperty& other) const {
    // The cast is unchecked, so the caller must pass a LevelWindowProperty; the same holds for
    // Assign.
    return static_cast<const Self&>(other).m_LevelWindow == m_LevelWindow;
}

bool LevelWindowProperty::Assign(const BaseProperty& other) {
    // Takes over the range, default bounds and fixed flag too, even when the stored window is
    // fixed.
    m_LevelWindow = static_cast<const Self&>(other).m_LevelWindow;
    return true;
}

} // namespace kova
