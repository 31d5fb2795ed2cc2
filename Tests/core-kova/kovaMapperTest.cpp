// kova::Mapper: the link to the node it draws marks the mapper modified only for another node; a
// node sets the link when it stores the mapper (kovaDataNodeTest.cpp).
#include "core-kova/kovaMapper.h"
#include "core-kova/kovaDataNode.h"
#include "kovaDataTesting.h"
#include "kovaGeometryTesting.h"

#include <gtest/gtest.h>

namespace {

using kova::DataNode;
using kova::test::ModifiedCounter;
using kova::test::TestMapper;

TEST(Mapper, MarksItselfModifiedOnlyForAnotherNode) {
    TestMapper::Pointer mapper = TestMapper::New();
    DataNode::Pointer node = DataNode::New();
    ModifiedCounter events(mapper);
    mapper->SetDataNode(node);
    mapper->SetDataNode(node);
    EXPECT_EQ(events.events(), 1);
    EXPECT_EQ(mapper->GetClassHierarchy(), (std::vector<std::string>{"TestMapper", "Mapper", "Object"}));
}

} // namespace
