// Allocation failures on cue for the tests of out-of-memory paths: the n-th allocation through
// operator new of the calling thread, counted from the call, fails (std::bad_alloc, or NULL for
// the nothrow forms). A program gets this by linking qor_test_failing_alloc, which replaces the
// global operator new; allocations are plain malloc otherwise.
#pragma once

namespace qor::test {

// Arms the failure of the n-th allocation (1: the next one); 0 disarms.
void failAllocation(int n);
// Whether the armed failure has happened; disarms.
bool allocationFailed();

// Runs the call once per allocation it makes, the n-th allocation failing in the n-th run, until a
// run makes no more allocations than n: prepare() sets each run up, check(result, failed, n)
// judges it; both run without failures, so only the call itself may allocate nothing of its own.
template <class Prepare, class Call, class Check>
void forEachAllocationFailure(Prepare prepare, Call call, Check check) {
  for (int n = 1;; ++n) {
    prepare();
    failAllocation(n);
    auto result = call();
    bool failed = allocationFailed();
    check(result, failed, n);
    if (!failed) break;
  }
}

}  // namespace qor::test
