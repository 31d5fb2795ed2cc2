// kova::DataStorage: node events and observation, subsets, the bounding computations and the listing.
#include "core-kova/kovaDataStorage.h"

#include "core-kova/kovaGeometry3D.h"
#include "core-kova/kovaNodePredicateBase.h"
#include "core-kova/kovaProportionalTimeGeometry.h"

#include <itkCommand.h>

#include <stdexcept>
#include <vector>

namespace kova {

namespace {

using PointsContainer = DataStorage::BoundingBoxType::PointsContainer;

// Whether a node takes part in a bounding computation: it has non-empty data and its bool properties
// under the keys given are not false (a missing one, or one of another class, counts as true).
bool acceptedForBounds(const DataNode* node, const char* key1, const BaseRenderer* renderer,
                       const char* key2) {
    // Checked in this order because each test dereferences what the one before it proved non-null.
    // The functions that use an accepted node count on its data being there.
    if (!node || !node->GetData() || node->GetData()->IsEmpty())
        return false;
    // A null key is skipped, so with both keys null only the data decides.
    for (const char* key : {key1, key2}) {
        // Reset for each key, because GetBoolProperty leaves it untouched when it finds nothing
        // usable. Only a successful read of false rejects the node.
        bool value = true;
        if (key && node->GetBoolProperty(key, value, renderer) && !value)
            return false;
    }
    return true;
}

// The data's updated time geometry, or null when it has none or its box is all zeros.
const TimeGeometry* boundedTimeGeometry(const DataNode& node) {
    // Dereferences the data unchecked, so the node must have passed acceptedForBounds first.
    const TimeGeometry* timeGeometry = node.GetData()->GetUpdatedTimeGeometry();
    if (!timeGeometry)
        return nullptr;
    // One non-zero bound is enough: a flat box with bounds 0, 10, 0, 10, 0, 0 still counts.
    for (const auto bound : timeGeometry->GetBoundingBox()->GetBounds())
        if (bound != 0)
            return timeGeometry;
    return nullptr;
}

// Appends the eight world corners of the time geometry. A corner at or beyond the largest float's
// distance (or not a number) would swamp the box: it is left out with a warning.
void appendCorners(const TimeGeometry& timeGeometry, const DataNode::Pointer& node, PointsContainer& points) {
    for (int corner = 0; corner < 8; ++corner) {
        const Point3D point = timeGeometry.GetCornerPointInWorld(corner);
        // The limit applies to the squared distance, so it is reached at a distance of about
        // 1.8e19. A coordinate of 1e20 squares to 1e40, beyond the float range, and the corner is
        // dropped.
        const float squared = point[0] * point[0] + point[1] * point[1] + point[2] * point[2];
        // Written as a negated "less than" so that a NaN is caught as well: every comparison with
        // NaN is false, and "squared >= large" would let it through.
        if (!(squared < large)) {
            itkGenericOutputMacro(
                "Unrealistically distant corner point encountered. Ignored. Node: " << node);
            continue;
        }
        // Appends without clearing, which lets the callers gather the corners of many nodes in one
        // container.
        points.push_back(point);
    }
}

// The box over the points (all bounds 0 without any).
DataStorage::BoundingBoxType::Pointer boxOver(PointsContainer* points) {
    DataStorage::BoundingBoxType::Pointer box = DataStorage::BoundingBoxType::New();
    box->SetPoints(points);
    box->ComputeBoundingBox();
    return box;
}

} // namespace

DataStorage::DataStorage() = default;

DataStorage::~DataStorage() = default;

void DataStorage::Remove(const NodeSet* nodes) {
    if (!nodes)
        return;
    // The set may be a stored node's parents set, which each removal edits in place.
    const std::vector<DataNode::Pointer> members(nodes->begin(), nodes->end());
    // The copied smart pointers also keep each node alive during its removal, even when the
    // storage held the last other reference.
    for (const DataNode::Pointer& node : members)
        Remove(node.GetPointer());
}

DataStorage::NodeSetConstPointer DataStorage::GetSubset(const NodePredicateBase* condition) const {
    // A null condition lets every node pass, so the result is then a new container with all stored
    // nodes.
    return FilterSetOfObjects(GetAll(), condition);
}

DataStorage::NodeSetConstPointer DataStorage::FilterSetOfObjects(const NodeSet* set,
                                                                 const NodePredicateBase* condition) const {
    if (!set)
        return nullptr;
    NodeSet::Pointer result = NodeSet::New();
    for (const DataNode::Pointer& node : *set)
        if (!condition || condition->CheckNode(node))
            result->push_back(node);
    return result.GetPointer();
}

// Makes one pass over the nodes, gathering world corners, the smallest spacing per axis, the time
// span and the shortest step. From these it builds a single geometry and repeats it over evenly
// spaced time steps.
TimeGeometry::Pointer DataStorage::ComputeBoundingGeometry3D(const NodeSet* input,
                                                             const char* boolPropertyKey,
                                                             const BaseRenderer* renderer,
                                                             const char* boolPropertyKey2) const {
    if (!input)
        throw std::invalid_argument("DataStorage: input is invalid");
    PointsContainer::Pointer points = PointsContainer::New();
    Vector3D minimalSpacing;
    // The minima start at the largest value so that the first real one replaces them. The latest
    // time starts at 0, and if it is still 0 after the loop, no usable end time was found.
    minimalSpacing.Fill(large);
    float minimalTime = large;
    float maximalTime = 0;
    float minimalInterval = large;

    for (const DataNode::Pointer& node : *input) {
        if (!acceptedForBounds(node, boolPropertyKey, renderer, boolPropertyKey2))
            continue;
        const TimeGeometry* timeGeometry = boundedTimeGeometry(*node);
        if (!timeGeometry)
            continue;
        appendCorners(*timeGeometry, node, *points);
        const unsigned int steps = timeGeometry->CountTimeSteps();
        for (unsigned int t = 0; t < steps; ++t) {
            // A step without a geometry adds no spacing, but its time bounds below still count.
            if (const BaseGeometry::Pointer geometry = timeGeometry->GetGeometryForTimeStep(t)) {
                const Vector3D spacing = geometry->GetSpacing();
                // Each axis is minimised on its own, so the result may match no single node:
                // spacings (1, 2, 3) and (2, 1, 3) give (1, 1, 3).
                for (unsigned int axis = 0; axis < 3; ++axis)
                    if (spacing[axis] < minimalSpacing[axis])
                        minimalSpacing[axis] = spacing[axis];
            }
            const TimeGeometry::TimeBounds bounds = timeGeometry->GetTimeBounds(t);
            // Bounds at -large or large mean unlimited time and are passed over; otherwise one
            // static node would stretch the span over all time.
            if (bounds[0] < minimalTime && bounds[0] > -large)
                minimalTime = bounds[0];
            if (bounds[1] > maximalTime && bounds[1] < large)
                maximalTime = bounds[1];
            // Needs no such filter: a step from -large to large is longer than the starting value
            // and cannot lower the minimum.
            if (bounds[1] - bounds[0] < minimalInterval)
                minimalInterval = bounds[1] - bounds[0];
        }
    }

    const BoundingBoxType::Pointer box = boxOver(points);
    // Steps that span all time give no usable time: one step of duration 1 from 0.
    if (maximalTime == 0) {
        minimalTime = 0;
        maximalTime = 1;
        minimalInterval = 1;
    }
    // Tested on the points rather than the box, because a box without points has all bounds 0 and
    // looks like a real, degenerate one.
    if (points->empty())
        return nullptr;

    Geometry3D::Pointer geometry = Geometry3D::New();
    geometry->Initialize();
    BoundingBoxType::BoundsArrayType bounds = box->GetBounds();
    // Turns world bounds into units of the spacing; i / 2 maps the bound pairs 0-1, 2-3 and 4-5 to
    // the axes 0, 1 and 2. World x from 10 to 30 with spacing 2 becomes 5 to 15, and the same
    // spacing, set on the geometry below, scales it back to 10 to 30.
    for (unsigned int i = 0; i < 6; ++i)
        bounds[i] /= minimalSpacing[i / 2];
    geometry->SetBounds(bounds);
    geometry->SetSpacing(minimalSpacing, false);

    ProportionalTimeGeometry::Pointer timeGeometry = ProportionalTimeGeometry::New();
    // A span from 0 to 10 with a shortest step of 2.5 gives 4 steps.
    timeGeometry->Initialize(geometry, CountBoundingTimeSteps(minimalTime, maximalTime, minimalInterval));
    timeGeometry->SetFirstTimePoint(minimalTime);
    timeGeometry->SetStepDuration(minimalInterval);
    return timeGeometry.GetPointer();
}

TimeGeometry::Pointer DataStorage::ComputeVisibleBoundingGeometry3D(const BaseRenderer* renderer,
                                                                    const char* boolPropertyKey) const {
    // The caller's key goes in as the second condition, so a node must pass both. The temporary
    // set from GetAll() lives until the call returns.
    return ComputeBoundingGeometry3D(GetAll(), "visible", renderer, boolPropertyKey);
}

// Uses the same node and corner rules as ComputeBoundingGeometry3D but ignores spacing and time.
// With nothing accepted, the caller gets a box of zeros instead of null.
DataStorage::BoundingBoxType::Pointer DataStorage::ComputeBoundingBox(const char* boolPropertyKey,
                                                                      const BaseRenderer* renderer,
                                                                      const char* boolPropertyKey2) const {
    PointsContainer::Pointer points = PointsContainer::New();
    // Held in a variable because the loop walks the container by reference, and the smart pointer
    // has to keep it alive until the loop ends.
    const NodeSetConstPointer all = GetAll();
    for (const DataNode::Pointer& node : *all) {
        if (!acceptedForBounds(node, boolPropertyKey, renderer, boolPropertyKey2))
            continue;
        if (const TimeGeometry* timeGeometry = boundedTimeGeometry(*node))
            appendCorners(*timeGeometry, node, *points);
    }
    return boxOver(points);
}

unsigned int DataStorage::CountBoundingTimeSteps(float minimalTime, float maximalTime,
                                                 float minimalInterval) {
    // A partial last step is dropped: a span of 7 with steps of 2 gives 3.5 and so 3. The division
    // is not guarded, because TruncatedCount handles infinite and NaN quotients by clamping.
    return TruncatedCount((maximalTime - minimalTime) / minimalInterval);
}

void DataStorage::EmitAddNodeEvent(const DataNode* node) {
    AddNodeEvent.Send(node);
}

void DataStorage::EmitRemoveNodeEvent(const DataNode* node) {
    RemoveNodeEvent.Send(node);
}

void DataStorage::AddListeners(const DataNode* node) {
    std::lock_guard<std::mutex> lock(m_ListenerMutex);
    // A second registration would overwrite the stored tags, and the first pair of observers could
    // then no longer be removed.
    if (!node || m_NodeModifiedObserverTags.count(node))
        return;
    using Command = itk::MemberCommand<DataStorage>;
    using ConstCallback = void (DataStorage::*)(const itk::Object*, const itk::EventObject&);
    using Callback = void (DataStorage::*)(itk::Object*, const itk::EventObject&);
    Command::Pointer command = Command::New();
    // Both handler forms are registered because ITK invokes a command through separate calls for
    // const and non-const senders. The casts choose the overload, which the bare name leaves
    // ambiguous.
    command->SetCallbackFunction(this, static_cast<ConstCallback>(&DataStorage::OnNodeModifiedOrDeleted));
    command->SetCallbackFunction(this, static_cast<Callback>(&DataStorage::OnNodeModifiedOrDeleted));
    // One command serves both events, and the handler tells them apart by the event's type. It
    // holds a plain pointer to this storage, so RemoveListeners must run for the node before the
    // storage is destroyed.
    m_NodeModifiedObserverTags[node] = node->AddObserver(itk::ModifiedEvent(), command);
    m_NodeDeleteObserverTags[node] = node->AddObserver(itk::DeleteEvent(), command);
}

void DataStorage::RemoveListeners(const DataNode* node) {
    std::lock_guard<std::mutex> lock(m_ListenerMutex);
    const auto modified = m_NodeModifiedObserverTags.find(node);
    // A node that was never observed, or was already released, is left alone, so repeated calls do
    // no harm.
    if (!node || modified == m_NodeModifiedObserverTags.end())
        return;
    // Observing does not change a node; ITK only offers the removal on a non-const object.
    auto* observed = const_cast<DataNode*>(node);
    observed->RemoveObserver(modified->second);
    m_NodeModifiedObserverTags.erase(modified);
    const auto deleted = m_NodeDeleteObserverTags.find(node);
    if (deleted != m_NodeDeleteObserverTags.end()) {
        observed->RemoveObserver(deleted->second);
        m_NodeDeleteObserverTags.erase(deleted);
    }
}

// Takes no lock, so a listener may cause AddListeners or RemoveListeners to run; the listener
// mutex is not recursive and would deadlock if held here.
void DataStorage::OnNodeModifiedOrDeleted(const itk::Object* caller, const itk::EventObject& event) {
    const auto* node = dynamic_cast<const DataNode*>(caller);
    if (!node)
        return;
    // The cast also accepts events derived from ModifiedEvent. Whatever else arrives is reported
    // as a deletion, so observing a further event type in AddListeners would need its own branch
    // here.
    if (dynamic_cast<const itk::ModifiedEvent*>(&event))
        ModifiedNodeEvent.Send(node);
    else
        DeletedNodeEvent.Send(node);
}

void DataStorage::OnNodeModifiedOrDeleted(itk::Object* caller, const itk::EventObject& event) {
    // The cast to const selects the other overload; without it this function would call itself
    // endlessly.
    OnNodeModifiedOrDeleted(static_cast<const itk::Object*>(caller), event);
}

void DataStorage::PrintSelf(std::ostream& os, itk::Indent indent) const {
    const NodeSetConstPointer all = GetAll();
    os << indent << "DataStorage " << this << " is managing " << all->size()
       << " objects. List of objects:" << std::endl;
    for (const DataNode::Pointer& node : *all) {
        const BaseData* data = node->GetData();
        // A node without data is listed with empty angle brackets, since there is no class name to
        // print.
        os << indent << " " << node.GetPointer() << "<" << (data ? data->GetNameOfClass() : "")
           << ">: " << node->GetName() << std::endl;
        // Asks for direct relations only, without a condition. A node without sources or
        // derivations gets no line for them.
        const NodeSetConstPointer sources = GetSources(node, nullptr, true);
        if (!sources->empty()) {
            os << indent << "  Direct sources: ";
            for (const DataNode::Pointer& source : *sources)
                os << source.GetPointer() << ", ";
            os << std::endl;
        }
        const NodeSetConstPointer derivations = GetDerivations(node, nullptr, true);
        if (!derivations->empty()) {
            os << indent << "  Direct derivations: ";
            for (const DataNode::Pointer& derivation : *derivations)
                os << derivation.GetPointer() << ", ";
            os << std::endl;
        }
    }
    os << std::endl;
}

} // namespace kova
