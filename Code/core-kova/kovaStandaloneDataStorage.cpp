// kova::StandaloneDataStorage: adding and removing nodes with their relations, and the relation
// queries.
#include "core-kova/kovaStandaloneDataStorage.h"

#include "core-kova/kovaNodePredicateBase.h"

#include <algorithm>
#include <stdexcept>

namespace kova {

// Keeps two mirrored relations, from each node to its sources and to its derivations, and for both
// a reverse index, holders, that names the keys whose sets contain a node. Add writes all four
// together, and Remove uses the reverse indexes to find the affected sets without walking every
// entry. One mutex guards the relations; the add and remove events are sent while it is free, so
// listeners can call the storage. Queries hold it while they read.
StandaloneDataStorage::StandaloneDataStorage() = default;

StandaloneDataStorage::~StandaloneDataStorage() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Nodes can outlive the storage through references held elsewhere, so their listeners are
    // taken off here.
    for (const auto& entry : m_SourceNodes.entries)
        RemoveListeners(entry.first);
}

void StandaloneDataStorage::Add(DataNode* node, const NodeSet* parents) {
    if (!node)
        throw std::invalid_argument("invalid node");
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Both refusals come before the first change, so a throw leaves the relations as they
        // were, and the guard frees the mutex.
        if (parents && std::find(parents->begin(), parents->end(), node) != parents->end())
            throw std::invalid_argument("Node is it's own parent");
        if (m_SourceNodes.entries.count(node))
            throw std::invalid_argument("Node is already in DataStorage");
        // The parents' set itself is stored, not a copy. A caller that changed it later would put
        // it out of step with the reverse index, and Remove erases nodes from this same set.
        NodeSet::Pointer sources = parents ? const_cast<NodeSet*>(parents) : NodeSet::New().GetPointer();
        m_SourceNodes.entries.emplace(node, sources);
        // A node named as a source before it was stored keeps the derivations it has.
        m_DerivedNodes.entries.try_emplace(node, NodeSet::New());
        // Adding B with the source A puts A in B's sources and B in A's derivations; the holders
        // then lead from A to B in the first relation and from B to A in the second. A source
        // listed twice is entered twice throughout.
        for (const DataNode::Pointer& source : *sources) {
            m_SourceNodes.holders[source].push_back(node);
            // Creates an entry for a source that is not stored itself. Such a node has derivations
            // but does not count as existing.
            NodeSet::Pointer& derivations = m_DerivedNodes.entries[source.GetPointer()];
            if (!derivations)
                derivations = NodeSet::New();
            derivations->push_back(node);
            m_DerivedNodes.holders[node].push_back(source);
        }
        // The listener lock is taken inside the mutex here and never the other way round.
        AddListeners(node);
    }
    EmitAddNodeEvent(node);
}

void StandaloneDataStorage::Remove(const DataNode* node) {
    if (!node)
        return;
    // Done before the mutex is taken, which keeps to the lock order that Add relies on.
    RemoveListeners(node);
    // Taking the node out of the maps must not destroy it while the mutex is held.
    const DataNode::ConstPointer keep = node;
    // The node is still stored while the listeners run, and they may call the storage.
    EmitRemoveNodeEvent(node);
    std::lock_guard<std::mutex> lock(m_Mutex);
    RemoveFromRelation(node, m_SourceNodes);
    RemoveFromRelation(node, m_DerivedNodes);
}

// Works in two halves: node leaves the sets that hold it, then its own entry goes. If B has the
// source A, removing A takes it out of B's sources; in the derivations, A's own entry goes and B's
// holders list, now empty, goes with it. B stays stored without sources. The caller must hold the
// mutex.
void StandaloneDataStorage::RemoveFromRelation(const DataNode* node, Relation& relation) {
    const auto held = relation.holders.find(node);
    if (held != relation.holders.end()) {
        // Moved out first, because erasing the entry destroys its list.
        std::vector<const DataNode*> keys = std::move(held->second);
        relation.holders.erase(held);
        // Each set is visited once per entry, as a walk over every entry would.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<const DataNode*> stillHolding;
        for (const DataNode* key : keys) {
            const auto entry = relation.entries.find(key);
            if (entry == relation.entries.end() || !entry->second)
                continue;
            NodeSet& set = *entry->second;
            const auto found = std::find(set.begin(), set.end(), node);
            if (found == set.end())
                continue;
            // Takes out one occurrence only: a set holding node twice still holds it once
            // afterwards, so its key goes back into the reverse index.
            set.erase(found);
            if (std::find(set.begin(), set.end(), node) != set.end())
                stillHolding.push_back(key);
        }
        if (!stillHolding.empty())
            relation.holders.emplace(node, std::move(stillHolding));
    }
    const auto own = relation.entries.find(node);
    if (own == relation.entries.end())
        return;
    if (own->second)
        for (const DataNode::Pointer& member : *own->second) {
            // The node's own set is about to go, so the node must disappear from each member's
            // list of holders. A member listed twice may find its list already gone the second
            // time.
            const auto list = relation.holders.find(member);
            if (list == relation.holders.end())
                continue;
            std::erase(list->second, node);
            // Empty lists are dropped, so the reverse index does not grow with nodes that nothing
            // holds any more.
            if (list->second.empty())
                relation.holders.erase(list);
        }
    // Erased last, since the loop above still reads the set this entry owns.
    relation.entries.erase(own);
}

bool StandaloneDataStorage::Exists(const DataNode* node) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Only the source relation decides, because Add alone makes entries there; the derivations can
    // also have entries for parents that were never added. Null gives false.
    return m_SourceNodes.entries.find(node) != m_SourceNodes.entries.end();
}

DataStorage::NodeSetConstPointer StandaloneDataStorage::GetAll() const {
    NodeSet::Pointer all = NodeSet::New();
    std::lock_guard<std::mutex> lock(m_Mutex);
    all->reserve(m_SourceNodes.entries.size());
    for (const auto& entry : m_SourceNodes.entries)
        all->push_back(entry.first);
    return all.GetPointer();
}

DataStorage::NodeSetConstPointer StandaloneDataStorage::GetSources(const DataNode* node,
                                                                   const NodePredicateBase* condition,
                                                                   bool onlyDirectSources) const {
    // The mutex stays locked while the condition is checked and is not recursive, so a predicate
    // must not call this storage.
    std::lock_guard<std::mutex> lock(m_Mutex);
    return GetRelations(m_SourceNodes.entries, node, condition, onlyDirectSources);
}

DataStorage::NodeSetConstPointer StandaloneDataStorage::GetDerivations(const DataNode* node,
                                                                       const NodePredicateBase* condition,
                                                                       bool onlyDirectDerivations) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return GetRelations(m_DerivedNodes.entries, node, condition, onlyDirectDerivations);
}

DataStorage::NodeSetConstPointer StandaloneDataStorage::GetRelations(const RelationMap& relation,
                                                                     const DataNode* node,
                                                                     const NodePredicateBase* condition,
                                                                     bool onlyDirect) const {
    if (!node)
        throw std::invalid_argument("invalid node");
    if (onlyDirect) {
        // A node that is not in the relation gives an empty set, not an error; only null throws.
        const auto found = relation.find(node);
        if (found == relation.end() || !found->second)
            return NodeSet::New().GetPointer();
        return FilterSetOfObjects(found->second, condition);
    }
    // A walk that visits each node once, so cycles in the relation end it. The start node is only
    // compared with, never handed out.
    std::vector<DataNode*> result;
    std::vector<DataNode*> open{const_cast<DataNode*>(node)};
    // Looks through both finished and waiting nodes, so a node reached by two paths is queued
    // once. If A leads to B and C, and both lead to D, then D is queued from C and skipped from B.
    const auto known = [&](const DataNode* candidate) {
        return std::find(result.begin(), result.end(), candidate) != result.end() ||
               std::find(open.begin(), open.end(), candidate) != open.end();
    };
    while (!open.empty()) {
        DataNode* current = open.back();
        open.pop_back();
        // Recorded before its neighbours are looked at, so a link back to the current node counts
        // as known.
        result.push_back(current);
        const auto found = relation.find(current);
        if (found == relation.end() || !found->second)
            continue;
        for (const DataNode::Pointer& next : *found->second)
            if (!known(next))
                open.push_back(next);
    }
    NodeSet::Pointer set = NodeSet::New();
    // The condition filters the result, not the walk: nodes behind a refused one are still found.
    for (DataNode* member : result)
        if (member != node && (!condition || condition->CheckNode(member)))
            set->push_back(member);
    return set.GetPointer();
}

void StandaloneDataStorage::PrintSelf(std::ostream& os, itk::Indent indent) const {
    os << indent << "StandaloneDataStorage:" << std::endl;
    Superclass::PrintSelf(os, indent);
}

} // namespace kova
