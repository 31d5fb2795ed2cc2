// kova::StandaloneDataStorage: refusals that leave the storage unchanged and unlocked, the source and
// derivation relations (with the caller's parents set edited in place, and a cycle), the node events
// (sent without the storage's locks, so listeners may call it), GetAll by address, subsets, the
// bounding geometry and box (excluded and empty nodes, all-time steps, distant corners, the step
// count) and the listing.
#include "core-kova/kovaStandaloneDataStorage.h"
#include "core-kova/kovaGenericProperty.h"
#include "core-kova/kovaNodePredicateProperty.h"
#include "core-kova/kovaProportionalTimeGeometry.h"
#include "kovaDataTesting.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace kova;
using kova::test::InvalidArgument;
using kova::test::ItkOutputCapture;
using kova::test::TestData;
using kova::test::TestRenderer;
using NodeSet = DataStorage::NodeSet;

// The local data pointer ends with this function, so the node's own hold is what keeps the data
// alive; the tests reach it again through GetData().
DataNode::Pointer NodeWithGeometry(BaseGeometry* geometry) {
    TestData::Pointer data = TestData::New();
    data->SetGeometry(geometry);
    DataNode::Pointer node = DataNode::New();
    node->SetData(data);
    return node;
}

// Takes a whole time geometry, so a test can choose the number and duration of the steps.
DataNode::Pointer NodeWithTimeGeometry(TimeGeometry* timeGeometry) {
    TestData::Pointer data = TestData::New();
    data->SetTimeGeometry(timeGeometry);
    DataNode::Pointer node = DataNode::New();
    node->SetData(data);
    return node;
}

// Order and repeats are kept. The arguments are raw pointers but the set's elements are owning
// ones, so a node created inside the call, as in SetOf({DataNode::New(), a}), lives on in the set
// after the temporary is gone.
NodeSet::Pointer SetOf(std::initializer_list<DataNode*> nodes) {
    NodeSet::Pointer set = NodeSet::New();
    for (DataNode* node : nodes)
        set->push_back(node);
    return set;
}

// Copies the members in set order as plain pointers, so comparing two results checks identity,
// order and repeats at once. The result owns nothing: it can outlive a temporary set, but the
// nodes must be held elsewhere if they are to be dereferenced.
std::vector<const DataNode*> Members(const NodeSet* set) {
    std::vector<const DataNode*> members;
    for (const DataNode::Pointer& node : *set)
        members.push_back(node);
    return members;
}

// For expectations in which the order of the walk does not matter; both sides of the comparison
// must go through it.
std::vector<const DataNode*> Sorted(std::vector<const DataNode*> nodes) {
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

TEST(StandaloneDataStorage, RefusalsLeaveTheStorageUnchangedAndUnlocked) {
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    int added = 0;
    storage->AddNodeEvent.AddListener([&](const DataNode*) { ++added; });
    // The helper yields the text of the refusal, or "nothing" when the call goes through, which
    // the randomized test below relies on.
    EXPECT_EQ(InvalidArgument([&] { storage->Add(nullptr); }), "invalid node");

    DataNode::Pointer a = DataNode::New();
    EXPECT_EQ(InvalidArgument([&] {
                  // The node itself comes second, after a valid parent, so a check of the first
                  // member alone would miss it. The checks that follow show that neither node was
                  // stored before the refusal.
                  storage->Add(a, SetOf({DataNode::New(), a}));
              }),
              "Node is it's own parent");
    EXPECT_FALSE(storage->Exists(a));
    EXPECT_TRUE(storage->GetAll()->empty());

    storage->Add(a);
    EXPECT_EQ(InvalidArgument([&] { storage->Add(a); }), "Node is already in DataStorage");
    EXPECT_EQ(storage->GetAll()->size(), 1u);
    // Three calls were refused (null, own parent, duplicate) and one was accepted, so a refused
    // Add must not send the event.
    EXPECT_EQ(added, 1);
    // Still unlocked: another node goes in.
    storage->Add(DataNode::New());
    EXPECT_EQ(storage->GetAll()->size(), 2u);
}

TEST(StandaloneDataStorage, RelationsFollowRemovalAndEditTheCallersParents) {
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    DataNode::Pointer a = DataNode::New();
    DataNode::Pointer b = DataNode::New();
    storage->Add(a);
    // Kept in a variable because the storage works on this very set: removing a later empties it,
    // which a temporary could not show.
    NodeSet::Pointer parents = SetOf({a});
    storage->Add(b, parents);
    EXPECT_EQ(Members(storage->GetSources(b)), std::vector<const DataNode*>{a});
    EXPECT_EQ(Members(storage->GetDerivations(a)), std::vector<const DataNode*>{b});
    EXPECT_TRUE(storage->GetSources(a)->empty());

    storage->Remove(a.GetPointer());
    EXPECT_FALSE(storage->Exists(a));
    EXPECT_TRUE(storage->GetSources(b)->empty());
    EXPECT_TRUE(parents->empty());
    // A node that is no longer stored gets an empty set from the queries, not a refusal; only null
    // is refused.
    EXPECT_TRUE(storage->GetDerivations(a)->empty());

    // Removing the very set that is a node's parents set removes every node of it.
    DataNode::Pointer c = DataNode::New();
    DataNode::Pointer d = DataNode::New();
    storage->Add(c);
    storage->Add(d);
    NodeSet::Pointer shared = SetOf({c, d});
    storage->Add(DataNode::New(), shared);
    // The set shrinks while it is being worked through: once c is removed, shared holds only d, so
    // a loop over the live set by position would look at index 1, find the end and leave d stored.
    storage->Remove(shared.GetPointer());
    EXPECT_FALSE(storage->Exists(c));
    EXPECT_FALSE(storage->Exists(d));
    EXPECT_TRUE(shared->empty());

    DataNode::Pointer stranger = DataNode::New();
    EXPECT_TRUE(storage->GetSources(stranger)->empty());
    EXPECT_EQ(InvalidArgument([&] { storage->GetSources(nullptr); }), "invalid node");
    EXPECT_EQ(InvalidArgument([&] { storage->GetDerivations(nullptr, nullptr, false); }), "invalid node");
}

TEST(StandaloneDataStorage, TransitiveQueriesEndInACycle) {
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    DataNode::Pointer a = DataNode::New();
    DataNode::Pointer b = DataNode::New();
    DataNode::Pointer c = DataNode::New();
    // c is named as a source before it is stored; its derivations stay when it is added.
    storage->Add(a, SetOf({c}));
    EXPECT_FALSE(storage->Exists(c));
    storage->Add(b, SetOf({a}));
    // Closes the ring: a derives from c, b from a and c from b. A walk that did not remember
    // visited nodes would never end.
    storage->Add(c, SetOf({b}));
    EXPECT_EQ(Members(storage->GetDerivations(c)), std::vector<const DataNode*>{a});
    // With the last argument false the query follows the relation through all levels. The ring
    // leads back to a, yet the starting node is not part of its own result.
    EXPECT_EQ(Sorted(Members(storage->GetDerivations(a, nullptr, false))), Sorted({b, c}));
    EXPECT_EQ(Sorted(Members(storage->GetSources(a, nullptr, false))), Sorted({b, c}));
    // The direct relation follows the walk's order: a's derivation b first, then b's derivation c.
    EXPECT_EQ(Members(storage->GetDerivations(a, nullptr, false)), (std::vector<const DataNode*>{b, c}));

    c->SetIntProperty("layer", 1);
    NodePredicateProperty::Pointer layered = NodePredicateProperty::New("layer");
    // The predicate filters the result, not the walk: b has no "layer" property and is left out,
    // but c can only be reached through b.
    EXPECT_EQ(Members(storage->GetDerivations(a, layered, false)), std::vector<const DataNode*>{c});
    // The direct query stops at b, which does not match, so nothing remains.
    EXPECT_TRUE(storage->GetDerivations(a, layered, true)->empty());
    EXPECT_EQ(Members(storage->GetSubset(layered)), std::vector<const DataNode*>{c});
    EXPECT_EQ(storage->GetSubset(nullptr)->size(), 3u);
}

// The relations as a plain walk over every set would keep them: removing a node erases its first
// occurrence from every set of both relations, then its own entries. Sets are shared as the storage
// shares them: a parents set by identity, a derivations set per node.
class ReferenceRelations {
public:
    using Set = std::shared_ptr<std::vector<const DataNode*>>;

    // False when the storage must refuse the node.
    bool Add(const DataNode* node, const NodeSet* parents) {
        // The set is registered before any refusal, so a refused Add also leaves a copy behind.
        // That is harmless to the comparison: no node uses the set, so neither side edits it.
        const Set given = parents ? SetFor(parents) : nullptr;
        if (given && std::find(given->begin(), given->end(), node) != given->end())
            return false;
        // An entry in m_Sources is what marks a node as stored, and Stored() reads the same mark.
        // m_Derivations cannot serve, since it also has entries for nodes that were only named as
        // parents.
        if (m_Sources.count(node))
            return false;
        // Shares the pointer instead of copying the members, so nodes added with the same parents
        // set see each other's edits, as they do in the storage.
        m_Sources[node] = given ? given : std::make_shared<std::vector<const DataNode*>>();
        // A node named as a parent earlier already has derivations, and replacing the set would
        // lose them.
        if (!m_Derivations.count(node))
            m_Derivations[node] = std::make_shared<std::vector<const DataNode*>>();
        // A repeated parent is entered once per occurrence: parents {x, x} give x the derivations
        // {node, node}.
        for (const DataNode* source : *m_Sources[node]) {
            // The lookup creates a null entry for a source not seen before, which is why it has to
            // be filled before the push.
            Set& derivations = m_Derivations[source];
            if (!derivations)
                derivations = std::make_shared<std::vector<const DataNode*>>();
            derivations->push_back(node);
        }
        return true;
    }

    // Does not ask whether the node is stored: one that is only named as a parent is also erased
    // from the sets and loses its derivations.
    void Remove(const DataNode* node) {
        for (auto* relation : {&m_Sources, &m_Derivations}) {
            for (auto& entry : *relation) {
                // Only the first occurrence goes per visit, but a shared set is visited once for
                // each node that uses it. With parents {x, x}, removing x leaves one x if one node
                // uses the set and none if two do.
                const auto found = std::find(entry.second->begin(), entry.second->end(), node);
                if (found != entry.second->end())
                    entry.second->erase(found);
            }
            // Erased only after the walk, so the node's own set is edited too. A parents set that
            // no stored node uses any more stays in m_Given but is not edited again.
            relation->erase(node);
        }
    }

    std::vector<const DataNode*> Sources(const DataNode* node) const { return Of(m_Sources, node); }
    std::vector<const DataNode*> Derivations(const DataNode* node) const { return Of(m_Derivations, node); }
    bool Stored(const DataNode* node) const { return m_Sources.count(node) != 0; }
    bool Knows(const NodeSet* parents) const { return m_Given.count(parents) != 0; }
    std::vector<const DataNode*> Parents(const NodeSet* parents) const { return *m_Given.at(parents); }

private:
    // Copies the caller's members only at first sight; later calls return the copy with all edits
    // made since. The key is an address, so the caller's set must stay alive, or a new set at the
    // same address would be taken for the old one.
    Set SetFor(const NodeSet* parents) {
        Set& set = m_Given[parents];
        if (!set)
            set = std::make_shared<std::vector<const DataNode*>>(Members(parents));
        return set;
    }
    // Uses find so that a query adds no entry, because an entry in m_Sources would make the node
    // count as stored. An unknown node gives an empty list, as in the storage.
    static std::vector<const DataNode*> Of(const std::map<const DataNode*, Set>& relation,
                                           const DataNode* node) {
        const auto found = relation.find(node);
        return found == relation.end() ? std::vector<const DataNode*>() : *found->second;
    }

    // Has a key for each stored node and for no other.
    std::map<const DataNode*, Set> m_Sources;
    // May also have keys for nodes that were named as parents but are not stored.
    std::map<const DataNode*, Set> m_Derivations;
    // Entries are never erased, so a parents set can still be compared after the nodes that used
    // it are gone.
    std::map<const NodeSet*, Set> m_Given;
};

TEST(StandaloneDataStorage, RelationsMatchAWalkOverEverySet) {
    // The fixed seed makes a failing step repeatable with the same standard library; the
    // distributions may map the numbers differently in another one.
    std::mt19937 random(2024);
    std::vector<DataNode::Pointer> nodes;
    // So few nodes make the rare cases frequent: a parents set with one random member names the
    // node being added about once in eight tries.
    for (int i = 0; i < 8; ++i)
        nodes.push_back(DataNode::New());
    const auto anyNode = [&] {
        return nodes[std::uniform_int_distribution<std::size_t>(0, nodes.size() - 1)(random)];
    };
    const auto below = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    // Parents sets: fresh ones, often with a repeated member, and earlier ones used again by other
    // nodes; their members need not be stored.
    std::vector<NodeSet::Pointer> parentSets;
    const auto pickParents = [&]() -> NodeSet* {
        // Of ten outcomes, 0 gives no parents, 1 to 4 reuse an earlier set and 5 to 9 build a new
        // one. While there is no earlier set, 1 to 4 build one as well.
        const int choice = below(10);
        if (choice == 0)
            return nullptr;
        if (choice < 5 && !parentSets.empty())
            return parentSets[std::size_t(below(int(parentSets.size())))];
        NodeSet::Pointer set = NodeSet::New();
        for (int size = 1 + below(3); size > 0; --size)
            set->push_back(anyNode());
        if (below(3) == 0)
            set->push_back(set->front());
        // Has to happen before the return: the function hands out a raw pointer, and this list is
        // what keeps the set alive for the whole test.
        parentSets.push_back(set);
        return set;
    };
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    ReferenceRelations reference;
    for (int step = 0; step < 2000; ++step) {
        const DataNode::Pointer node = anyNode();
        if (below(2) == 0) {
            const NodeSet* parents = pickParents();
            // The reference goes first so that it copies a new parents set before the storage has
            // had it in hands.
            const bool accepted = reference.Add(node, parents);
            EXPECT_EQ(InvalidArgument([&] { storage->Add(node, parents); }) == "nothing", accepted) << step;
        } else {
            // The node is often not stored, which checks that both sides treat such a removal
            // alike.
            reference.Remove(node);
            storage->Remove(node.GetPointer());
        }
        for (const DataNode::Pointer& n : nodes) {
            // Every node is compared after every step, so the reported step is the one that caused
            // the difference; the assertion ends the test there, since later steps would build on
            // diverged states.
            ASSERT_EQ(storage->Exists(n), reference.Stored(n)) << step;
            ASSERT_EQ(Members(storage->GetSources(n)), reference.Sources(n)) << step;
            ASSERT_EQ(Members(storage->GetDerivations(n)), reference.Derivations(n)) << step;
        }
        // The callers' parents sets are edited in place like the reference's.
        for (const NodeSet::Pointer& set : parentSets) {
            if (reference.Knows(set)) {
                ASSERT_EQ(Members(set), reference.Parents(set)) << step;
            }
        }
    }
}

TEST(StandaloneDataStorage, GetAllListsByAddress) {
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    std::vector<DataNode::Pointer> nodes;
    for (int i = 0; i < 8; ++i)
        nodes.push_back(DataNode::New());
    // Adding in descending order makes the insertion order the exact opposite of the expected one,
    // so a listing by insertion cannot pass.
    std::sort(nodes.begin(), nodes.end(),
              [](const auto& x, const auto& y) { return x.GetPointer() > y.GetPointer(); });
    for (const DataNode::Pointer& node : nodes)
        storage->Add(node);
    std::vector<const DataNode*> expected;
    for (const DataNode::Pointer& node : nodes)
        expected.push_back(node);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Members(storage->GetAll()), expected);

    storage->Remove(storage->GetAll());
    EXPECT_TRUE(storage->GetAll()->empty());
    // The cast picks the overload for sets, as a bare nullptr would fit the one for nodes equally
    // well. A null set is accepted and does nothing.
    storage->Remove(static_cast<const NodeSet*>(nullptr));
}

TEST(StandaloneDataStorage, EventsAreSentWithoutTheStoragesLocks) {
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    DataNode::Pointer node = DataNode::New();
    std::vector<std::string> events;
    // Both queries need the storage's lock, so they would block if Add still held it. The expected
    // text also shows that the event follows the insertion: the node is stored and counted.
    storage->AddNodeEvent.AddListener([&](const DataNode* n) {
        events.push_back(std::string("add, stored ") + (storage->Exists(n) ? "yes" : "no") + ", all " +
                         std::to_string(storage->GetAll()->size()));
    });
    storage->RemoveNodeEvent.AddListener([&](const DataNode* n) {
        events.push_back(std::string("remove, stored ") + (storage->Exists(n) ? "yes" : "no"));
    });
    storage->ModifiedNodeEvent.AddListener([&](const DataNode*) { events.push_back("modified"); });
    storage->DeletedNodeEvent.AddListener([&](const DataNode*) { events.push_back("deleted"); });

    // On another thread, so that a storage that kept its mutex while sending fails instead of hanging.
    std::promise<void> done;
    std::thread adding([&] {
        storage->Add(node);
        done.set_value();
    });
    if (done.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // The stuck thread holds the storage's mutex: leave the storage alive and the thread alone.
        storage->Register();
        adding.detach();
        FAIL() << "adding did not finish: a listener waited for the storage's lock";
    }
    // Joining before the main thread goes on keeps the two threads from writing to events at the
    // same time.
    adding.join();

    node->SetIntProperty("layer", 2);
    // Only sends the event; the node lives on. The storage passes it to its listeners but keeps
    // the node, as the "stored yes" of the following removal shows.
    node->InvokeEvent(itk::DeleteEvent());
    storage->Remove(node.GetPointer());
    // Adds no "modified" entry, because the storage stopped observing the node when it was
    // removed.
    node->SetIntProperty("layer", 3);
    DataNode::Pointer stranger = DataNode::New();
    // Removing a node that was never stored still sends the event, which is the "stored no" entry.
    // The null removal after it sends none.
    storage->Remove(stranger.GetPointer());
    storage->Remove(static_cast<const DataNode*>(nullptr));
    EXPECT_EQ(events, (std::vector<std::string>{"add, stored yes, all 1", "modified", "deleted",
                                                "remove, stored yes", "remove, stored no"}));
}

TEST(StandaloneDataStorage, ADestroyedStorageStopsObservingItsNodes) {
    DataNode::Pointer node = DataNode::New();
    {
        // The inner scope holds the only reference, so its end destroys the storage while node
        // lives on outside.
        StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
        storage->Add(node);
        storage->Add(DataNode::New(), SetOf({node}));
    }
    EXPECT_FALSE(node->HasObserver(itk::ModifiedEvent()));
    EXPECT_FALSE(node->HasObserver(itk::DeleteEvent()));
    // A late change of the node reaches no destroyed storage (the sanitizer build would see it).
    node->SetIntProperty("layer", 1);
    // Only the local pointer is left: the storage's own reference and the one in the second node's
    // parents set must both be gone.
    EXPECT_EQ(node->GetReferenceCount(), 1);
}

TEST(StandaloneDataStorage, RemovingTheLastReferenceDestroysTheNodeAfterItsEvent) {
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    DataNode::Pointer node = DataNode::New();
    storage->Add(node);
    // Holds no reference. Once node is cleared the storage alone keeps the object alive, and after
    // the removal this pointer must not be dereferenced, so only the flags are read then.
    DataNode* raw = node;
    node = nullptr;
    bool deleted = false;
    raw->AddObserver(itk::DeleteEvent(), [&](const itk::EventObject&) { deleted = true; });
    bool seenAlive = false;
    // True only if the event comes while the node still exists, so the storage has to release its
    // reference after sending.
    storage->RemoveNodeEvent.AddListener([&](const DataNode* n) { seenAlive = n == raw && !deleted; });
    storage->Remove(raw);
    EXPECT_TRUE(seenAlive);
    EXPECT_TRUE(deleted);
}

TEST(DataStorage, BoundingGeometryOverImageLikeNodes) {
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    // Voxel centres at index 0..99 (0..9 along z): the world box reaches half a voxel further.
    storage->Add(NodeWithGeometry(kova::test::ImageLikeGeometry(1.0f)));
    // This node sets the box: voxel size 2 puts the borders at -0.5 * 2 = -1 and 99.5 * 2 = 199,
    // and along z at 9.5 * 2 = 19. The other node, from -0.5 to 99.5, lies inside.
    storage->Add(NodeWithGeometry(kova::test::ImageLikeGeometry(2.0f)));
    TimeGeometry::Pointer bounding =
        storage->ComputeVisibleBoundingGeometry3D(nullptr, "includeInBoundingBox");
    ASSERT_TRUE(bounding);
    auto* proportional = dynamic_cast<ProportionalTimeGeometry*>(bounding.GetPointer());
    ASSERT_NE(proportional, nullptr);
    // Single steps span all time: one step of duration 1 from 0.
    EXPECT_EQ(proportional->CountTimeSteps(), 1u);
    EXPECT_EQ(proportional->GetFirstTimePoint(), 0.0f);
    EXPECT_EQ(proportional->GetStepDuration(), 1.0f);
    const BaseGeometry::Pointer geometry = proportional->GetGeometryForTimeStep(0);
    // The result has the finer spacing of the two nodes, 1 and not 2.
    EXPECT_TRUE(kova::test::Near3(geometry->GetSpacing(), kova::test::V(1, 1, 1)));
    EXPECT_TRUE(kova::test::Near3(geometry->GetCornerPoint(0), kova::test::P(-1, -1, -1)));
    EXPECT_TRUE(kova::test::Near3(geometry->GetCornerPoint(7), kova::test::P(199, 199, 19)));

    const DataStorage::BoundingBoxType::Pointer box =
        storage->ComputeBoundingBox("visible", nullptr, "includeInBoundingBox");
    const float expected[6] = {-1, 199, -1, 199, -1, 19};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(box->GetBounds()[i], expected[i]) << i;
}

TEST(DataStorage, BoundingGeometryLeavesOutExcludedAndEmptyNodes) {
    TestRenderer::Pointer renderer = TestRenderer::New("view");
    TestRenderer::Pointer other = TestRenderer::New("other");
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    DataNode::Pointer hidden = NodeWithGeometry(kova::test::ImageLikeGeometry());
    // Hidden in this one view only, so the same node still counts for the other renderer below.
    hidden->SetVisibility(false, renderer);
    DataNode::Pointer excluded = NodeWithGeometry(kova::test::ImageLikeGeometry());
    excluded->SetBoolProperty("includeInBoundingBox", false);
    Geometry3D::Pointer flat = Geometry3D::New();
    flat->SetBounds(BaseGeometry::BoundsArrayType(0.0f));
    DataNode::Pointer zero = NodeWithGeometry(flat);
    DataNode::Pointer cleared = NodeWithGeometry(kova::test::ImageLikeGeometry());
    dynamic_cast<TestData*>(cleared->GetData())->ClearData();
    DataNode::Pointer noData = DataNode::New();
    for (DataNode* node : {hidden.GetPointer(), zero.GetPointer(), cleared.GetPointer(), noData.GetPointer()})
        storage->Add(node);
    EXPECT_FALSE(storage->ComputeVisibleBoundingGeometry3D(renderer, "includeInBoundingBox"));
    EXPECT_TRUE(storage->ComputeVisibleBoundingGeometry3D(other, "includeInBoundingBox"));

    // The input set is used as given; the excluded node was never added to the storage.
    const NodeSet::Pointer input = SetOf({excluded, zero});
    EXPECT_FALSE(storage->ComputeBoundingGeometry3D(input, "visible", nullptr, "includeInBoundingBox"));
    // Without a name for the second property nothing asks for "includeInBoundingBox", so the
    // excluded node counts and there is a result.
    EXPECT_TRUE(storage->ComputeBoundingGeometry3D(input, "visible"));
    EXPECT_EQ(InvalidArgument([&] { storage->ComputeBoundingGeometry3D(nullptr); }),
              "DataStorage: input is invalid");

    // Nothing accepted: a box whose bounds are all 0.
    StandaloneDataStorage::Pointer empty = StandaloneDataStorage::New();
    for (const DataStorage::BoundingBoxType::Pointer& box :
         {empty->ComputeBoundingBox(), storage->ComputeBoundingBox("visible", renderer)})
        for (const auto bound : box->GetBounds())
            EXPECT_EQ(bound, 0.0f);
}

TEST(DataStorage, DistantCornersAreIgnoredWithOneWarningEach) {
    // Four corners lie at x = 1e20, whose square overflows the float range.
    Geometry3D::Pointer far = Geometry3D::New();
    // The bounds are in index units: the spacing turns x = 1 into 1e20, whose square 1e40 lies
    // beyond the float maximum of about 3.4e38.
    const float bounds[6] = {0, 1, 0, 10, 0, 10};
    far->SetBounds(BaseGeometry::BoundsArrayType(bounds));
    far->SetSpacing(kova::test::V(1e20f, 1, 1));
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    storage->Add(NodeWithGeometry(far));

    ItkOutputCapture output;
    const DataStorage::BoundingBoxType::Pointer box = storage->ComputeBoundingBox();
    // Only the four corners at x = 0 are left, so the box is flat along x and keeps its full
    // extent along y and z.
    const float expected[6] = {0, 0, 0, 10, 0, 10};
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(box->GetBounds()[i], expected[i]) << i;
    EXPECT_EQ(output.count("Unrealistically distant corner point encountered. Ignored. Node: TestData\n\n"),
              4);
    EXPECT_EQ(output.count("WARNING: In "), 4);
    // Computing the geometry looks at the corners again and adds four more warnings, 8 in all. The
    // flat box still gives a result.
    EXPECT_TRUE(storage->ComputeVisibleBoundingGeometry3D());
    EXPECT_EQ(output.count("Unrealistically distant corner point encountered."), 8);

    // With ITK's warnings off nothing is written.
    itk::Object::SetGlobalWarningDisplay(false);
    storage->ComputeBoundingBox();
    EXPECT_EQ(output.count("Unrealistically"), 8);
}

TEST(DataStorage, StepCountIsTheSpanOverTheShortestStep) {
    // Steps (0, 2), (2, 4) and (0, 2.5), (2.5, 5): a span of 5 over steps of at least 2.
    ProportionalTimeGeometry::Pointer two = ProportionalTimeGeometry::New();
    two->Initialize(kova::test::ImageLikeGeometry(), 2);
    two->SetStepDuration(2);
    ProportionalTimeGeometry::Pointer longer = ProportionalTimeGeometry::New();
    longer->Initialize(kova::test::ImageLikeGeometry(), 2);
    longer->SetStepDuration(2.5f);
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    storage->Add(NodeWithTimeGeometry(two));
    storage->Add(NodeWithTimeGeometry(longer));
    TimeGeometry::Pointer bounding = storage->ComputeVisibleBoundingGeometry3D();
    auto* proportional = dynamic_cast<ProportionalTimeGeometry*>(bounding.GetPointer());
    ASSERT_NE(proportional, nullptr);
    // The span 5 over the shortest step 2 is 2.5, cut to 2.
    EXPECT_EQ(proportional->CountTimeSteps(), 2u);
    EXPECT_EQ(proportional->GetFirstTimePoint(), 0.0f);
    EXPECT_EQ(proportional->GetStepDuration(), 2.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float minimal, maximal, interval;
        unsigned int steps;
    };
    // The quotient is cut to a whole number and held within the unsigned range, because converting
    // a float outside it is undefined: 1.5 / 2 gives 0 and 1e12 gives the maximum. 4294967296 is
    // the first value too large. A negative span gives 0, 1 / 0 is infinite and gives the maximum,
    // while a NaN, also from 0 / 0, gives 0.
    const std::vector<Row> rows = {
        {0, 5, 2, 2},
        {0, 1.5f, 2, 0},
        {1, 0, 1, 0},
        {0, 1e12f, 1, 4294967295u},
        {0, 4294967296.0f, 1, 4294967295u},
        {0, 1, nan, 0},
        {0, 1, 0, 4294967295u},
        {0, 0, 0, 0},
        {-inf, inf, 1, 4294967295u},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DataStorage::CountBoundingTimeSteps(row.minimal, row.maximal, row.interval), row.steps)
            << row.minimal << ".." << row.maximal << " / " << row.interval;
}

TEST(StandaloneDataStorage, ListsItsNodesWithTheirRelations) {
    StandaloneDataStorage::Pointer storage = StandaloneDataStorage::New();
    DataNode::Pointer liver = NodeWithGeometry(kova::test::ImageLikeGeometry());
    liver->SetName("liver");
    DataNode::Pointer mask = DataNode::New();
    storage->Add(liver);
    storage->Add(mask, SetOf({liver}));
    std::ostringstream printed;
    storage->Print(printed);
    std::ostringstream liverAddress;
    // Addresses are formatted by the stream itself, since the text of a pointer differs between
    // platforms.
    liverAddress << liver.GetPointer();
    std::ostringstream maskAddress;
    maskAddress << mask.GetPointer();
    const std::string text = printed.str();
    EXPECT_NE(text.find("StandaloneDataStorage:\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" is managing 2 objects. List of objects:\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" " + liverAddress.str() + "<TestData>: liver\n"), std::string::npos) << text;
    // The mask has neither data nor a name, so the brackets and the name stay empty but the line
    // is still written.
    EXPECT_NE(text.find(" " + maskAddress.str() + "<>: \n"), std::string::npos) << text;
    // A separator follows each entry, the last one included, hence the comma before the line end.
    EXPECT_NE(text.find("  Direct sources: " + liverAddress.str() + ", \n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Direct derivations: " + maskAddress.str() + ", \n"), std::string::npos) << text;
    EXPECT_EQ(storage->GetClassHierarchy(),
              (std::vector<std::string>{"StandaloneDataStorage", "DataStorage", "Object"}));
}

} // namespace
