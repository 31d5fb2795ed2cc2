// qen::Gadget: the node of the retained user-interface tree. Every screen, widget and overlay
// is a gadget; the application holds the root and drives it once per frame through the touch,
// back, timer and render passes. A gadget owns its children sorted by layer, lays itself out
// only when a pass reaches it while dirty, and tells its parent and listeners what changed.
#pragma once

#include "core/gui/qenInfotipMeta.h"
#include "core/gui/qenLayout.h"
#include "core/rendering/qenRect.h"
#include "core/types/qenAssociation.h"
#include "core/types/qenMath.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenWeakPointer.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>

namespace qen {

class Actor;
class Gadget;
class GadgetActorProxy;
class GadgetScrollarea;
class GadgetTreeList;
class Renderer;
class TouchState;

// The children of a gadget, in drawing order: by layer ascending, equal layers in insertion
// order. Iterating yields Gadget*; the list holds one reference on each child.
class GadgetChildList {
public:
    // Keyed by the layer the child had when it was inserted, so a later setLayer keeps its place.
    using Storage = std::multimap<int, SmartPointer<Gadget>>;

    class iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Gadget*;
        using difference_type = std::ptrdiff_t;
        using pointer = Gadget* const*;
        using reference = Gadget*;

        iterator() = default;
        Gadget* operator*() const { return m_it->second.get(); }
        iterator& operator++() {
            ++m_it;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++m_it;
            return old;
        }
        iterator& operator--() {
            --m_it;
            return *this;
        }
        iterator operator--(int) {
            iterator old = *this;
            --m_it;
            return old;
        }
        bool operator==(const iterator&) const = default;

    private:
        friend class GadgetChildList;
        explicit iterator(Storage::const_iterator it)
            : m_it(it) {}
        Storage::const_iterator m_it;
    };
    using const_iterator = iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;

    iterator begin() const { return iterator(m_storage.begin()); }
    iterator end() const { return iterator(m_storage.end()); }
    reverse_iterator rbegin() const { return reverse_iterator(end()); }
    reverse_iterator rend() const { return reverse_iterator(begin()); }
    std::size_t size() const { return m_storage.size(); }
    bool empty() const { return m_storage.empty(); }
    // The first and last child; the list must not be empty.
    Gadget* front() const { return m_storage.begin()->second.get(); }
    Gadget* back() const { return std::prev(m_storage.end())->second.get(); }

private:
    friend class Gadget;
    friend class GadgetPass;
    Storage m_storage;
};

class Gadget : public Object {
    QEN_OBJECT(Gadget)
public:
    // Active, touch- and back-enabled, not exclusive, layer 0, all bounds 0, and dirty, so the
    // first pass that reaches it lays it out.
    Gadget();
    // Removes every child, first to last, each notified and released; then forgets every
    // relayout registration made with this gadget.
    ~Gadget() override;
    Gadget(const Gadget&) = delete;
    Gadget& operator=(const Gadget&) = delete;

    // The script class "Gadget": its passes, activity, bounds and layer (defined by the script
    // binding, qen_glue_squirrel).
    static void bindSqVM(qenSq::Object* scriptClass);

    // ---- virtual operations, in slot order ----

    // Render pass: from the first child on (an exclusive gadget from its topmost blocking child
    // on), every visible child is laid out if dirty and rendered.
    virtual void onRender(Renderer* r);
    // Touch pass: from the last child back, every touchable child is laid out if dirty and
    // touched; an exclusive gadget stops after a blocking child.
    virtual void onTouch(TouchState* t);
    // Back pass: the topmost active, back-enabled child takes the back press, and only it; an
    // exclusive gadget stops at a blocking child that does not take it.
    virtual void onBack();
    // Timer pass: from the last child back, every timed child runs its timers (no layout); an
    // exclusive gadget stops after a blocking child. dt counts 60 Hz frames since the last pass.
    virtual void onTimer(float dt);
    // Places the children: through the layout strategy when one is set, else every visible
    // child gets this gadget's bounds.
    virtual void onLayout();
    // Called after the gadget was inserted into a parent.
    virtual void onInsert();
    // Stores the flag; activation marks dirty, and either change notifies bit 4.
    virtual void setActive(bool active);
    virtual bool isTouchable();
    virtual bool isVisible();
    virtual bool isTimed();
    // True hides every sibling below this gadget from an exclusive parent's passes.
    virtual bool isBlockingUnderlying();

    // ---- tree ----

    // Takes a reference and places the child after every child of a lower or equal layer. A
    // child still listed in another parent is taken out of it first; inserting the gadget itself
    // or one of its ancestors is refused with an error line. The child's listeners get bit 1,
    // then its onInsert runs.
    void insertChild(Gadget* child);
    // Places the actor in the tree through a new proxy child, which the list owns.
    GadgetActorProxy* insertChild(Actor* actor);
    // Unlinks a child and releases it (which may destroy it); a gadget that is not a child of
    // this one is left alone.
    void removeChild(Gadget* child);
    // Only a field: an inserted gadget keeps its place until it is inserted again.
    void setLayer(int layer) { m_layer = layer; }
    int getLayer() const { return m_layer; }

    // The application's renderer, or null before one is registered. Callers test it.
    static Renderer* rnd();
    // The System's touch state, or null without a System.
    static TouchState* ts();

    // ---- bounds and layout ----

    // Stores the rectangle and marks dirty, unless it equals the current bounds and the
    // interface orientation is the one recorded with them. Notifies nobody.
    void setBounds(const Rect& bounds);
    const Rect& getBounds() const { return m_bounds; }
    void postLayout() { m_layoutDirty = true; }
    // Lays the gadget out when it is dirty: its bounds become the laid-out bounds, onLayout may
    // change them, and bit 8 goes out when they differ from the previous ones (a NaN always
    // differs). Children are laid out when a pass reaches them.
    void validateLayout() {
        if (m_layoutDirty)
            layoutNow();
    }
    // Takes the strategy (null removes it) and marks dirty; the same strategy again does nothing.
    void setLayout(Layout* layout);
    // Stores the preferred size and notifies bit 2, unless an equal size was already set.
    void setLayoutHintSize(const Float2& size);
    // False, leaving out untouched, while no hint size was ever set.
    bool getLayoutHintSize(Float2& out) const;

    // This gadget is marked dirty whenever source notifies one of the bits of mask. Bits add up
    // over calls; a registration whose bits become 0 is erased. The source holds the listener
    // weakly: a listener that dies vanishes from it.
    void enableRelayoutOn(int mask, Gadget* source);
    void disableRelayoutOn(int mask, Gadget* source);
    // Moves this gadget's relayout registration for mask from the gadget in tracked to gadget,
    // records gadget there and marks this gadget dirty: for popups placed beside another gadget.
    void retrack(WeakPointer<Gadget>& tracked, Gadget* gadget, int mask);
    // Marks the parent dirty when mask meets 5 or its layout's notification mask, and every
    // live listener whose registered bits meet mask.
    void notify(int mask);

    // The nearest ancestor that is a GadgetScrollarea, or null. Text inputs ask it to keep them
    // in view while they have the keyboard.
    GadgetScrollarea* findParentGadgetScrollarea();
    // The list of the nearest ancestor that is a tree list row (possibly null), or null when no
    // ancestor is a row. Text inputs inside a row ask that list to centre them.
    GadgetTreeList* findParentGadgetTreeList();

    // ---- activity ----

    bool isActive() const { return m_active; }
    void activate() { setActive(true); }
    void deactivate() { setActive(false); }
    void toggleActive() { setActive(!m_active); }

    // ---- long-press help ----

    // Names the help resource shown when the gadget is held down (null clears the name).
    void setHelpResource(const char* name);
    // Called on every timer pass by gadgets that can be held down, with their pressed state.
    // The first pass more than a second into a press releases every touch and shows the help
    // bubble beside this gadget with its help text (once per press).
    void infotipTick(bool pressed);

    // ---- entry points of the passes, for the frame loop and gadgets that drive a child ----

    void forwardRender(Renderer* r);
    void forwardTouch(TouchState* t);
    void forwardTimer(float dt);

    // ---- data: owners and subclasses write the flags directly ----

    GadgetChildList m_children;
    // For each listener, the notification bits on which it is marked dirty.
    Association<ZeroInt> m_relayoutListeners;
    Rect m_bounds;
    // Interface orientation recorded by the last setBounds; -1 before the first.
    int m_boundsOrientation = -1;
    Rect m_layoutBounds;
    Float2 m_layoutHintSize;
    // Long-press help state, created on first use.
    std::unique_ptr<InfotipMeta> m_infotip;
    SmartPointer<Layout> m_layout;
    // Not owning; null at the root and when detached.
    Gadget* m_parent = nullptr;
    int m_layer = 0;
    // Edges of a view frame drawn around the gadget: 1 top, 2 bottom, 4 left, 8 right.
    int m_frameEdges = 15;
    bool m_active = true;
    bool m_touchEnabled = true;
    bool m_infotipEnabled = true;
    bool m_layoutDirty = true;
    bool m_exclusive = false;
    bool m_hasLayoutHintSize = false;
    bool m_backEnabled = true;

private:
    friend class GadgetPass;
    struct PassCursor;

    void layoutNow();
    void notifyListeners(int mask);

    // The gadget whose list holds this one, and where; m_parent is public and may be rewritten,
    // so the list bookkeeping keeps its own record.
    Gadget* m_listOwner = nullptr;
    GadgetChildList::Storage::iterator m_position;
    // The passes running over this gadget's children, innermost first.
    PassCursor* m_cursors = nullptr;
    // The pass that last visited this gadget, so a child re-inserted during a pass is not
    // visited twice.
    uint64_t m_passMark = 0;
};

} // namespace qen
