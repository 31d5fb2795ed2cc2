// qen::Gadget: the children list, lazy layout, notifications and the four passes.
//
// A pass may change the list it walks (a child removes itself or a sibling, or inserts one):
// each running pass registers a cursor with the gadget, removal moves every cursor off the
// entry it unlinks, and removed children stay alive until the pass ends.
#include "core/gui/qenGadget.h"

#include "core/gui/qenGadgetActorProxy.h"
#include "core/system/qenApplication.h"
#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"

#include <utility>

namespace qen {

namespace {

// Component by component; a NaN differs from everything.
bool differs(const Rect& a, const Rect& b) {
    return a.leftTop.x != b.leftTop.x || a.leftTop.y != b.leftTop.y || a.rightBottom.x != b.rightBottom.x ||
           a.rightBottom.y != b.rightBottom.y;
}

int interfaceOrientation() {
    return internal::g_system ? internal::g_system->interfaceRotation : 0;
}

// Bits on which a parent is always laid out again: inserted or removed (1), activity (4).
constexpr int kAlwaysRelayoutParent = 1 | 4;

// Numbers every pass over a list of children; 64 bits never wrap within a process.
uint64_t g_passSerial = 0;

} // namespace

// One running pass over a gadget's children.
struct Gadget::PassCursor {
    GadgetChildList::Storage::iterator next; // the entry to visit next, end() when done
    bool forward = true;
    uint64_t serial = 0;
    PassCursor* outer = nullptr;
    // Children removed while the pass runs; released when it ends.
    Vector<SmartPointer<Gadget>> removed;
};

// Walks a gadget's children from start in one direction, calling visit(child) until it returns
// false, safe against any change of the list made by the visited children.
class GadgetPass {
public:
    using Storage = GadgetChildList::Storage;

    template <class Visit>
    static void run(Gadget* gadget, Storage::iterator start, bool forward, Visit&& visit) {
        Storage& storage = gadget->m_children.m_storage;
        Gadget::PassCursor cursor;
        cursor.next = start;
        cursor.forward = forward;
        cursor.serial = ++g_passSerial;
        cursor.outer = gadget->m_cursors;
        gadget->m_cursors = &cursor;
        while (cursor.next != storage.end()) {
            Gadget* child = cursor.next->second.get();
            advance(storage, cursor);
            if (child->m_passMark == cursor.serial)
                continue;
            child->m_passMark = cursor.serial;
            if (!visit(child))
                break;
        }
        gadget->m_cursors = cursor.outer;
        // An enclosing pass over the same list may still be inside one of these children.
        if (cursor.outer)
            for (SmartPointer<Gadget>& child : cursor.removed)
                cursor.outer->removed.push_back(std::move(child));
    }

    static Storage::iterator first(Gadget* gadget) { return gadget->m_children.m_storage.begin(); }

    static Storage::iterator last(Gadget* gadget) {
        Storage& storage = gadget->m_children.m_storage;
        return storage.empty() ? storage.end() : std::prev(storage.end());
    }

    // Moves a cursor one entry on in its direction; before the first entry is end().
    static void advance(Storage& storage, Gadget::PassCursor& cursor) {
        if (cursor.forward)
            ++cursor.next;
        else if (cursor.next == storage.begin())
            cursor.next = storage.end();
        else
            --cursor.next;
    }
};

Gadget::Gadget() = default;

Gadget::~Gadget() {
    while (!m_children.empty())
        removeChild(m_children.front());
    m_infotip.reset();
    // Erases this gadget's registrations in other gadgets' listener maps before anything else
    // of it goes.
    if (WeakPointerExtension* extension = getWeakPointerExtension())
        extension->removeWeakPointers();
    m_layout = nullptr;
}

// ---- passes ----

void Gadget::onRender(Renderer* r) {
    GadgetChildList::Storage& storage = m_children.m_storage;
    GadgetChildList::Storage::iterator start = storage.begin();
    if (m_exclusive) {
        for (auto it = storage.end(); it != storage.begin();) {
            --it;
            if (it->second->isBlockingUnderlying()) {
                start = it;
                break;
            }
        }
    }
    GadgetPass::run(this, start, true, [r](Gadget* child) {
        if (child->isVisible()) {
            child->validateLayout();
            child->onRender(r);
        }
        return true;
    });
}

void Gadget::onTouch(TouchState* t) {
    GadgetPass::run(this, GadgetPass::last(this), false, [this, t](Gadget* child) {
        if (child->isTouchable()) {
            child->validateLayout();
            child->onTouch(t);
        }
        return !(m_exclusive && child->isBlockingUnderlying());
    });
}

void Gadget::onBack() {
    GadgetPass::run(this, GadgetPass::last(this), false, [this](Gadget* child) {
        if (child->m_active && child->m_backEnabled) {
            child->validateLayout();
            child->onBack();
            return false;
        }
        return !(m_exclusive && child->isBlockingUnderlying());
    });
}

void Gadget::onTimer(float dt) {
    GadgetPass::run(this, GadgetPass::last(this), false, [this, dt](Gadget* child) {
        if (child->isTimed())
            child->onTimer(dt);
        return !(m_exclusive && child->isBlockingUnderlying());
    });
}

void Gadget::onLayout() {
    if (m_layout) {
        SmartPointer<Layout> layout(m_layout); // alive even if the strategy replaces itself
        layout->computeLayout(this);
        return;
    }
    GadgetPass::run(this, GadgetPass::first(this), true, [this](Gadget* child) {
        if (child->isVisible())
            child->setBounds(m_bounds);
        return true;
    });
}

void Gadget::onInsert() {}

void Gadget::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    if (active)
        m_layoutDirty = true;
    notify(4);
}

bool Gadget::isTouchable() {
    return m_active && m_touchEnabled;
}

bool Gadget::isVisible() {
    return m_active;
}

bool Gadget::isTimed() {
    return m_active;
}

bool Gadget::isBlockingUnderlying() {
    return false;
}

void Gadget::forwardRender(Renderer* r) {
    if (isVisible()) {
        validateLayout();
        onRender(r);
    }
}

void Gadget::forwardTouch(TouchState* t) {
    if (isTouchable()) {
        validateLayout();
        onTouch(t);
    }
}

void Gadget::forwardTimer(float dt) {
    if (isTimed())
        onTimer(dt);
}

// ---- tree ----

void Gadget::insertChild(Gadget* child) {
    if (!child)
        return;
    for (Gadget* ancestor = this; ancestor; ancestor = ancestor->m_listOwner) {
        if (ancestor == child) {
            QEN_LOG_ERROR << "qen::Gadget::insertChild: a " << child->getDynamicClassName()
                          << " cannot become a child of itself or of its descendant";
            return;
        }
    }
    SmartPointer<Gadget> reference(child);
    if (child->m_listOwner)
        child->m_listOwner->removeChild(child);
    // A multimap inserts at the end of the equal range: after every child of a lower or equal
    // layer, in logarithmic time.
    child->m_position = m_children.m_storage.emplace(child->m_layer, std::move(reference));
    child->m_listOwner = this;
    child->m_parent = this;
    m_layoutDirty = true;
    child->notifyListeners(1);
    child->onInsert();
}

GadgetActorProxy* Gadget::insertChild(Actor* actor) {
    GadgetActorProxy* proxy = new GadgetActorProxy(actor);
    insertChild(proxy);
    return proxy;
}

void Gadget::removeChild(Gadget* child) {
    if (!child || child->m_listOwner != this)
        return;
    m_layoutDirty = true;
    child->notifyListeners(1);
    child->m_parent = nullptr;
    const GadgetChildList::Storage::iterator position = child->m_position;
    for (PassCursor* cursor = m_cursors; cursor; cursor = cursor->outer)
        if (cursor->next == position)
            GadgetPass::advance(m_children.m_storage, *cursor);
    SmartPointer<Gadget> reference(std::move(position->second));
    child->m_listOwner = nullptr;
    child->m_position = {};
    m_children.m_storage.erase(position);
    // A running pass may be inside this child's call right now.
    if (m_cursors)
        m_cursors->removed.push_back(std::move(reference));
}

Renderer* Gadget::rnd() {
    Application* application = Object::application();
    return application ? application->getRenderer() : nullptr;
}

TouchState* Gadget::ts() {
    return internal::g_system ? internal::g_system->getTouchState() : nullptr;
}

// ---- bounds and layout ----

void Gadget::setBounds(const Rect& bounds) {
    const int orientation = interfaceOrientation();
    if (!differs(bounds, m_bounds) && m_boundsOrientation == orientation)
        return;
    m_bounds = bounds;
    m_boundsOrientation = orientation;
    m_layoutDirty = true;
}

void Gadget::layoutNow() {
    m_layoutDirty = false;
    const Rect previous = m_layoutBounds;
    m_layoutBounds = m_bounds;
    onLayout();
    if (differs(previous, m_layoutBounds))
        notify(8);
}

void Gadget::setLayout(Layout* layout) {
    if (layout == m_layout.get())
        return;
    m_layout = layout;
    m_layoutDirty = true;
}

void Gadget::setLayoutHintSize(const Float2& size) {
    if (m_hasLayoutHintSize && size == m_layoutHintSize)
        return;
    m_layoutHintSize = size;
    m_hasLayoutHintSize = true;
    notify(2);
}

bool Gadget::getLayoutHintSize(Float2& out) const {
    if (!m_hasLayoutHintSize)
        return false;
    out = m_layoutHintSize;
    return true;
}

void Gadget::enableRelayoutOn(int mask, Gadget* source) {
    if (!source)
        return;
    ZeroInt& bits = source->m_relayoutListeners[this];
    bits |= mask;
    if (bits == 0)
        source->m_relayoutListeners.erase(this);
}

void Gadget::retrack(WeakPointer<Gadget>& tracked, Gadget* gadget, int mask) {
    disableRelayoutOn(mask, tracked.get());
    tracked = gadget;
    enableRelayoutOn(mask, gadget);
    postLayout();
}

void Gadget::disableRelayoutOn(int mask, Gadget* source) {
    if (!source)
        return;
    ZeroInt* bits = source->m_relayoutListeners.find(this);
    if (!bits)
        return;
    *bits &= ~mask;
    if (*bits == 0)
        source->m_relayoutListeners.erase(this);
}

void Gadget::notify(int mask) {
    if (m_parent) {
        int parentMask = kAlwaysRelayoutParent;
        if (m_parent->m_layout)
            parentMask |= m_parent->m_layout->notificationMask();
        if (mask & parentMask)
            m_parent->m_layoutDirty = true;
    }
    notifyListeners(mask);
}

void Gadget::notifyListeners(int mask) {
    for (auto& [key, entry] : m_relayoutListeners)
        if (entry.pointer && (entry.value & mask))
            static_cast<Gadget*>(entry.pointer.get())->m_layoutDirty = true;
}

} // namespace qen
