// kova::StandaloneDataStorage: adding and removing nodes with their relations, and the relation
// queries.
#include "core-kova/kovaStandaloneDataStorage.h"

#include "core-kova/kovaNodePredicateBase.h"

#include <algorithm>
#include <stdexcept>

namespace kova {

StandaloneDataStorage::StandaloneDataStorage() = default;

StandaloneDataStorage::~StandaloneDataStorage() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& entry : m_SourceNodes)
        RemoveListeners(entry.first);
}

void StandaloneDataStorage::Add(DataNode* node, const NodeSet* parents) {
    if (!node)
        throw std::invalid_argument("invalid node");
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (parents && std::find(parents->begin(), parents->end(), node) != parents->end())
            throw std::invalid_argument("Node is it's own parent");
        if (m_SourceNodes.count(node))
            throw std::invalid_argument("Node is already in DataStorage");
        NodeSet::Pointer sources = parents ? const_cast<NodeSet*>(parents) : NodeSet::New().GetPointer();
        m_SourceNodes.emplace(node, sources);
        // A node named as a source before it was stored keeps the derivations it has.
        m_DerivedNodes.try_emplace(node, NodeSet::New());
        for (const DataNode::Pointer& source : *sources) {
            NodeSet::Pointer& derivations = m_DerivedNodes[source.GetPointer()];
            if (!derivations)
                derivations = NodeSet::New();
            derivations->push_back(node);
        }
        // The listener lock is taken inside the mutex here and never the other way round.
        AddListeners(node);
    }
    EmitAddNodeEvent(node);
}

void StandaloneDataStorage::Remove(const DataNode* node) {
    if (!node)
        return;
    RemoveListeners(node);
    // Taking the node out of the maps must not destroy it while the mutex is held.
    const DataNode::ConstPointer keep = node;
    // The node is still stored while the listeners run, and they may call the storage.
    EmitRemoveNodeEvent(node);
    std::lock_guard<std::mutex> lock(m_Mutex);
    RemoveFromRelation(node, m_SourceNodes);
    RemoveFromRelation(node, m_DerivedNodes);
}

void StandaloneDataStorage::RemoveFromRelation(const DataNode* node, Relation& relation) {
    for (auto& entry : relation) {
        NodeSet* set = entry.second;
        if (!set)
            continue;
        const auto found = std::find(set->begin(), set->end(), node);
        if (found != set->end())
            set->erase(found);
    }
    const auto own = relation.find(node);
    if (own != relation.end())
        relation.erase(own);
}

bool StandaloneDataStorage::Exists(const DataNode* node) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_SourceNodes.find(node) != m_SourceNodes.end();
}

DataStorage::NodeSetConstPointer StandaloneDataStorage::GetAll() const {
    NodeSet::Pointer all = NodeSet::New();
    std::lock_guard<std::mutex> lock(m_Mutex);
    all->reserve(m_SourceNodes.size());
    for (const auto& entry : m_SourceNodes)
        all->push_back(entry.first);
    return all.GetPointer();
}

DataStorage::NodeSetConstPointer StandaloneDataStorage::GetSources(const DataNode* node,
                                                                   const NodePredicateBase* condition,
                                                                   bool onlyDirectSources) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return GetRelations(m_SourceNodes, node, condition, onlyDirectSources);
}

DataStorage::NodeSetConstPointer StandaloneDataStorage::GetDerivations(const DataNode* node,
                                                                       const NodePredicateBase* condition,
                                                                       bool onlyDirectDerivations) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return GetRelations(m_DerivedNodes, node, condition, onlyDirectDerivations);
}

DataStorage::NodeSetConstPointer StandaloneDataStorage::GetRelations(const Relation& relation,
                                                                     const DataNode* node,
                                                                     const NodePredicateBase* condition,
                                                                     bool onlyDirect) const {
    if (!node)
        throw std::invalid_argument("invalid node");
    if (onlyDirect) {
        const auto found = relation.find(node);
        if (found == relation.end() || !found->second)
            return NodeSet::New().GetPointer();
        return FilterSetOfObjects(found->second, condition);
    }
    // A walk that visits each node once, so cycles in the relation end it. The start node is only
    // compared with, never handed out.
    std::vector<DataNode*> result;
    std::vector<DataNode*> open{const_cast<DataNode*>(node)};
    const auto known = [&](const DataNode* candidate) {
        return std::find(result.begin(), result.end(), candidate) != result.end() ||
               std::find(open.begin(), open.end(), candidate) != open.end();
    };
    while (!open.empty()) {
        DataNode* current = open.back();
        open.pop_back();
        result.push_back(current);
        const auto found = relation.find(current);
        if (found == relation.end() || !found->second)
            continue;
        for (const DataNode::Pointer& next : *found->second)
            if (!known(next))
                open.push_back(next);
    }
    NodeSet::Pointer set = NodeSet::New();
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
