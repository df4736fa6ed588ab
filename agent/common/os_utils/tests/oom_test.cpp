// Out of memory at the C entry points of the environment helpers: the n-th allocation fails in
// the n-th run, until a run needs no more; the variable is then as it was or as it should become.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "agent/common/os_utils/zyl_process.h"
#include "testing/failing_alloc.h"

namespace {

using qor::test::forEachAllocationFailure;

TEST(OomTest, PathVariableIsOldOrNew) {
  forEachAllocationFailure([] { setenv("QOR_OOM_PATH", "/usr/bin:/bin", 1); },
                           [] { return env_var_prepend("QOR_OOM_PATH", "/opt/qor/bin"); },
                           [&](int rc, bool failed, int n) {
                             SCOPED_TRACE(n);
                             std::string now = getenv("QOR_OOM_PATH");
                             EXPECT_EQ(rc, failed ? 1 : 0);
                             EXPECT_EQ(now,
                                       failed ? "/usr/bin:/bin" : "/opt/qor/bin:/usr/bin:/bin");
                           });
}

}  // namespace
