// qen::GadgetFeature: one card of the change log, built from a one-line description
// ("search, magnifier": key, then icon name). Its title and text come from the translation
// "feature-" + key (title, newline, markdown body); an icon "icon-<name>.png" and an
// illustration "image-feature-<key>.png" are shown when the resources exist. Only a valid card
// (well-formed translation) is shown.
#pragma once

#include "core/gui/qenGadget.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"

namespace qen {

class GadgetFeature : public Gadget {
    QEN_OBJECT(GadgetFeature)
public:
    // Builds the card; a description without a key, or whose translation is missing or has no
    // newline, leaves it invalid (the latter with a warning).
    explicit GadgetFeature(const char* description);
    ~GadgetFeature() override;

    // The children inside the card's rectangle in whole pixels.
    void onRender(Renderer* r) override;
    // Icon and title on top, the illustration below, then the body in its framed box; the
    // laid-out bounds end below the box.
    void onLayout() override;

    bool m_hasIcon = false;
    bool m_hasImage = false;
    bool m_valid = false;
    SmartPointer<TextActor> m_body;
    SmartPointer<TextActor> m_title;
    SmartPointer<RectActor> m_box;
    SmartPointer<RectActor> m_frame;
    SmartPointer<RectActor> m_image;
    SmartPointer<RectActor> m_icon;
};

} // namespace qen
