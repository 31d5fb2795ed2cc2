// kova::StandaloneDataStorage: the data storage of a view (kovaDataStorage.h), holding its nodes in
// memory with a source/derivation relation between them. Being a key of both relation maps is what
// makes a node stored; the maps hold counted references, so the storage keeps its nodes alive.
//
// Locks: one mutex guards the relation maps; the base's listener lock guards the observer tags. Add
// takes the listener lock inside the mutex; no operation takes them the other way round, and no event
// is sent while either is held.
#pragma once

#include "core-kova/kovaDataStorage.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kova {

class StandaloneDataStorage : public DataStorage {
public:
    KOVA_CLASS(StandaloneDataStorage, DataStorage);
    KOVA_NEW(Self);

    using DataStorage::Remove;

    // The parents set is the node's sources entry itself: a later Remove of one of its members edits
    // the caller's set in place. A source need not be stored; it is then remembered only as the
    // holder of derivations and is not listed by GetAll().
    void Add(DataNode* node, const NodeSet* parents = nullptr) override;
    // A node that is not stored changes nothing but still causes RemoveNodeEvent. Destroys the node
    // when nobody else holds it.
    void Remove(const DataNode* node) override;
    bool Exists(const DataNode* node) const override;
    NodeSetConstPointer GetSources(const DataNode* node, const NodePredicateBase* condition = nullptr,
                                   bool onlyDirectSources = true) const override;
    NodeSetConstPointer GetDerivations(const DataNode* node, const NodePredicateBase* condition = nullptr,
                                       bool onlyDirectDerivations = true) const override;
    NodeSetConstPointer GetAll() const override;

protected:
    StandaloneDataStorage();
    // Stops observing the stored nodes, then releases them; sends no events.
    ~StandaloneDataStorage() override;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    // Ordered by the node's address; found by a plain pointer without taking a reference.
    struct ByAddress {
        using is_transparent = void;
        bool operator()(const DataNode* a, const DataNode* b) const {
            return std::less<const DataNode*>()(a, b);
        }
    };
    using RelationMap = std::map<DataNode::Pointer, NodeSet::Pointer, ByAddress>;
    // Node → set of its direct sources (or derivations). The sets are edited in place, the callers'
    // parents sets included, although they reach the storage as constant sets. Beside the map, the
    // keys whose sets may hold a node (every key whose set holds it, possibly more), so that a
    // removal visits those sets only instead of every set of the relation.
    struct Relation {
        RelationMap entries;
        std::unordered_map<const DataNode*, std::vector<const DataNode*>> holders;
    };

    // Erases the first occurrence of the node from every set of the relation, then its own entry.
    static void RemoveFromRelation(const DataNode* node, Relation& relation);
    // The direct or transitive relation query; the caller holds the mutex.
    NodeSetConstPointer GetRelations(const RelationMap& relation, const DataNode* node,
                                     const NodePredicateBase* condition, bool onlyDirect) const;

    mutable std::mutex m_Mutex;
    Relation m_SourceNodes;
    Relation m_DerivedNodes;
};

} // namespace kova
