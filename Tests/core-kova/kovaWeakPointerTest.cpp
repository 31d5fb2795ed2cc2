// kova::WeakPointer: it turns null when its object is destroyed (and says so through its delete
// message), passes the object's modifications on, moves its observers when it is assigned another
// object, and leaves no observer behind when it dies first.
#include "core-kova/kovaWeakPointer.h"
#include "core-kova/kovaDataNode.h"

#include <gtest/gtest.h>

namespace {

using kova::DataNode;
using kova::WeakPointer;

TEST(WeakPointer, TurnsNullWhenItsObjectDies) {
    DataNode::Pointer node = DataNode::New();
    WeakPointer<DataNode> weak(node);
    const itk::Object* reported = nullptr;
    int deletes = 0;
    weak.ObjectDelete.AddListener([&](const itk::Object* object) {
        reported = object;
        ++deletes;
    });
    EXPECT_EQ(weak.GetPointer(), node.GetPointer());
    EXPECT_FALSE(weak.IsNull());
    const DataNode* raw = node;
    node = nullptr;
    EXPECT_TRUE(weak.IsNull());
    EXPECT_EQ(static_cast<DataNode*>(weak), nullptr);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(reported, raw);
}

TEST(WeakPointer, PassesModificationsOnAndMovesItsObservers) {
    DataNode::Pointer first = DataNode::New();
    DataNode::Pointer second = DataNode::New();
    WeakPointer<DataNode> weak(first);
    std::vector<const itk::Object*> modified;
    weak.ObjectModified.AddListener([&](const itk::Object* object) { modified.push_back(object); });
    first->Modified();
    weak = second;
    first->Modified();
    second->Modified();
    EXPECT_EQ(modified, (std::vector<const itk::Object*>{first, second}));
    EXPECT_FALSE(first->HasObserver(itk::ModifiedEvent()));
    EXPECT_FALSE(first->HasObserver(itk::DeleteEvent()));

    // A copy observes on its own; the original's death leaves the copy's observers working.
    {
        WeakPointer<DataNode> copy(weak);
        EXPECT_EQ(copy->GetNameOfClass(), std::string("DataNode"));
    }
    EXPECT_TRUE(second->HasObserver(itk::ModifiedEvent()));
    weak = nullptr;
    EXPECT_FALSE(second->HasObserver(itk::ModifiedEvent()));
    EXPECT_FALSE(second->HasObserver(itk::DeleteEvent()));
}

TEST(WeakPointer, LeavesNoObserverWhenItDiesFirst) {
    DataNode::Pointer node = DataNode::New();
    {
        WeakPointer<const DataNode> weak(node.GetPointer());
        EXPECT_TRUE(node->HasObserver(itk::DeleteEvent()));
    }
    EXPECT_FALSE(node->HasObserver(itk::DeleteEvent()));
    EXPECT_FALSE(node->HasObserver(itk::ModifiedEvent()));
    // The node's death now calls nothing of the dead pointer (the sanitizer build would see it).
    node = nullptr;
}

} // namespace
