// The framework's container names: aliases of the standard containers.
//
// Framework code names its containers through these aliases so that the names stay stable
// if a container's implementation is ever replaced.
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qen {

template <class T>
using Deque = std::deque<T>;

template <class T>
using List = std::list<T>;

template <class T>
using Vector = std::vector<T>;

template <class T, class Compare = std::less<T>>
using Set = std::set<T, Compare>;

template <class K, class V, class Compare = std::less<K>>
using Map = std::map<K, V, Compare>;

template <class K, class V, class Hash = std::hash<K>, class Equal = std::equal_to<K>>
using UnorderedMap = std::unordered_map<K, V, Hash, Equal>;

template <class T, class Hash = std::hash<T>, class Equal = std::equal_to<T>>
using UnorderedSet = std::unordered_set<T, Hash, Equal>;

} // namespace qen
