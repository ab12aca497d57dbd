// The destination's inactive objects against the origin's, without a server: the origin's
// object is the one of the same kind and name, whatever its table.

#include "catalogue/InactiveObjects.h"

#include <gtest/gtest.h>

using namespace vessora::catalogue;

namespace {

TEST(InactiveObjects, EachIsMatchedByKindAndName) {
    const std::vector<PreparedObject> origin{
        {ObjectKind::Index, "IX_ON", "T", true},
        {ObjectKind::Index, "IX_OFF", "T", false},
        // A trigger that bears the name of a destination index is no match for it.
        {ObjectKind::Trigger, "IX_KIND", "T", true},
        // Moved to another table by the new metadata: still the origin's object.
        {ObjectKind::Trigger, "TR_MOVED", "OLD", true},
        {ObjectKind::Index, "IX_ACTIVE_BOTH", "T", true},
    };
    const std::vector<PreparedObject> destination{
        {ObjectKind::Index, "IX_ON", "T", false},
        {ObjectKind::Index, "IX_OFF", "T", false},
        {ObjectKind::Index, "IX_KIND", "T", false},
        {ObjectKind::Trigger, "TR_MOVED", "NEW", false},
        {ObjectKind::Index, "IX_NEW", "T", false},
        {ObjectKind::Index, "IX_ACTIVE_BOTH", "T", true},
    };
    const std::vector<InactiveObject> expected{
        {destination[0], InOrigin::Active},  {destination[1], InOrigin::Inactive},
        {destination[2], InOrigin::Missing}, {destination[3], InOrigin::Active},
        {destination[4], InOrigin::Missing},
    };
    EXPECT_EQ(inactiveObjects(origin, destination), expected);
    EXPECT_TRUE(inactiveObjects(origin, {}).empty());
}

} // namespace
