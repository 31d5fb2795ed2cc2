// kova::DataStorage: the set of data nodes one view shows. It defines the storing operations (kept by
// kovaStandaloneDataStorage.h), sends node events, watches its nodes for modification and deletion,
// and computes subsets and world bounds on top of GetAll(). Every node set it hands out is a new
// container, so callers may keep or walk it while the storage changes.
//
// Events are sent without the storage's locks held, so listeners may call the storage again.
#pragma once

#include "core-kova/kovaBaseGeometry.h"
#include "core-kova/kovaDataNode.h"
#include "core-kova/kovaMessage.h"
#include "core-kova/kovaTimeGeometry.h"

#include <itkVectorContainer.h>

#include <map>
#include <mutex>

namespace kova {

class BaseRenderer;
class NodePredicateBase;

class DataStorage : public itk::Object {
public:
    KOVA_CLASS_ITK_PARENT(DataStorage, itk::Object, "Object");

    using NodeSet = itk::VectorContainer<unsigned int, DataNode::Pointer>;
    using NodeSetConstPointer = itk::SmartPointer<const NodeSet>;
    using BoundingBoxType = BaseGeometry::BoundingBoxType;
    using NodeEvent = Message1<const DataNode*>;

    // After a node was added; before a node is removed; when a stored node sends ModifiedEvent; when
    // it sends any other event it is observed for (DeleteEvent). Nothing in the program listens.
    NodeEvent AddNodeEvent;
    NodeEvent RemoveNodeEvent;
    NodeEvent ModifiedNodeEvent;
    NodeEvent DeletedNodeEvent;

    // Stores the node with its direct sources (the parents set itself is kept, shared with the
    // caller). A null node throws std::invalid_argument "invalid node"; a node among its own parents
    // and a node already stored throw too. Nothing is stored after a throw.
    virtual void Add(DataNode* node, const NodeSet* parents = nullptr) = 0;
    // Sends RemoveNodeEvent, then takes the node out of both relations; a null node does nothing.
    virtual void Remove(const DataNode* node) = 0;
    // Remove(node) for every node of the set in set order; a null set does nothing.
    void Remove(const NodeSet* nodes);
    virtual bool Exists(const DataNode* node) const = 0;
    // The node's direct (or all transitive) sources or derivations that pass the condition (every one
    // without a condition), without the node itself. A null node throws std::invalid_argument.
    virtual NodeSetConstPointer GetSources(const DataNode* node, const NodePredicateBase* condition = nullptr,
                                           bool onlyDirectSources = true) const = 0;
    virtual NodeSetConstPointer GetDerivations(const DataNode* node,
                                               const NodePredicateBase* condition = nullptr,
                                               bool onlyDirectDerivations = true) const = 0;
    // Every stored node, by ascending address (not in insertion order).
    virtual NodeSetConstPointer GetAll() const = 0;

    // The stored nodes that pass the condition; a predicate's exception passes through.
    NodeSetConstPointer GetSubset(const NodePredicateBase* condition) const;

    // The world box of the nodes of `input` that have non-empty data and whose bool properties under
    // the given keys (for the renderer; a missing one counts as true) are not false, as a proportional
    // time geometry over the finest spacing and the shortest step found; null when no corner was
    // accepted. A corner whose squared distance from the origin reaches the largest float is ignored
    // with an ITK warning. A null input throws std::invalid_argument.
    TimeGeometry::Pointer ComputeBoundingGeometry3D(const NodeSet* input,
                                                    const char* boolPropertyKey = nullptr,
                                                    const BaseRenderer* renderer = nullptr,
                                                    const char* boolPropertyKey2 = nullptr) const;
    // Over every stored node with "visible" as the first key.
    TimeGeometry::Pointer ComputeVisibleBoundingGeometry3D(const BaseRenderer* renderer = nullptr,
                                                           const char* boolPropertyKey = nullptr) const;
    // The box over the accepted corners of every stored node; all bounds 0 without any.
    BoundingBoxType::Pointer ComputeBoundingBox(const char* boolPropertyKey = nullptr,
                                                const BaseRenderer* renderer = nullptr,
                                                const char* boolPropertyKey2 = nullptr) const;

    // The step count of a bounding geometry: the span divided by the shortest step, truncated and
    // clamped to 0..2^32 − 1 (0 for a quotient that is not a number).
    static unsigned int CountBoundingTimeSteps(float minimalTime, float maximalTime, float minimalInterval);

protected:
    DataStorage();
    ~DataStorage() override;

    // The nodes of the set that pass the condition, in set order; null for a null set.
    NodeSetConstPointer FilterSetOfObjects(const NodeSet* set, const NodePredicateBase* condition) const;
    void EmitAddNodeEvent(const DataNode* node);
    void EmitRemoveNodeEvent(const DataNode* node);
    // Observe (or stop observing) the node's ModifiedEvent and DeleteEvent, under the listener lock. A
    // node is observed once however often this is called.
    void AddListeners(const DataNode* node);
    void RemoveListeners(const DataNode* node);
    // ModifiedNodeEvent for ModifiedEvent, DeletedNodeEvent for any other event; callers that are not
    // nodes are ignored. ITK calls the first form for const senders, the second for the others.
    void OnNodeModifiedOrDeleted(const itk::Object* caller, const itk::EventObject& event);
    void OnNodeModifiedOrDeleted(itk::Object* caller, const itk::EventObject& event);

    // The listing of the stored nodes with their names and direct relations.
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    std::mutex m_ListenerMutex;
    // Keyed by the node's address; the storage holds its nodes through its relations, not here.
    std::map<const DataNode*, unsigned long> m_NodeModifiedObserverTags;
    std::map<const DataNode*, unsigned long> m_NodeDeleteObserverTags;
};

} // namespace kova
