// qen::Application: the objects the whole user interface shares, the renderer in use and the
// root of the gadget tree with the help bubble and the suggestion drop-down above it. The
// System creates it on first request; any object reaches it through Object::application().
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class Gadget;
class GadgetDropdown;
class GadgetHelp;
class Renderer;
struct ApplicationInternals;

class Application : public Object {
    QEN_OBJECT(Application)
public:
    Application();
    // Releases the drop-down, the help bubble, the root gadget and the renderer, in this order.
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Each setter takes a reference on the new object (null allowed) before releasing the
    // previous one, so setting the held object again keeps it alive.
    void setRenderer(Renderer* renderer);
    void setRootGadget(Gadget* gadget);
    void setHelpGadget(GadgetHelp* gadget);
    void setDropdownGadget(GadgetDropdown* gadget);

    // The held objects; no reference is taken. The shell keeps its own pointer to the root.
    Renderer* getRenderer() const;
    Gadget* getRootGadget() const;
    GadgetHelp* getHelpGadget() const;
    GadgetDropdown* getDropdownGadget() const;

private:
    ApplicationInternals* m_internals;
};

} // namespace qen
