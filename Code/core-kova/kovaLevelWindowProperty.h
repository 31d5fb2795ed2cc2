// kova::LevelWindowProperty: a property holding a kova::LevelWindow (a volume node's "levelwindow"). It
// has no setter: a node stores a new property and the list assigns its value into the stored one.
#pragma once

#include "core-kova/kovaBaseProperty.h"
#include "core-kova/kovaLevelWindow.h"

#include <string>

namespace kova {

class LevelWindowProperty : public BaseProperty {
public:
    KOVA_CLASS(LevelWindowProperty, BaseProperty);
    // Level 127.5, window 255.
    KOVA_NEW(Self);
    // Marked modified once when the level window differs from level 127.5, window 255.
    static Pointer New(const LevelWindow& levelWindow);

    const LevelWindow& GetLevelWindow() const { return m_LevelWindow; }

    // "L:" level " W:" window, in the default stream format: "L:127.5 W:255".
    std::string GetValueAsString() const override;

protected:
    LevelWindowProperty();
    explicit LevelWindowProperty(const LevelWindow& levelWindow);
    ~LevelWindowProperty() override;

    bool IsEqual(const BaseProperty& other) const override;
    bool Assign(const BaseProperty& other) override;

private:
    LevelWindow m_LevelWindow{127.5f, 255.0f};
};

} // namespace kova
