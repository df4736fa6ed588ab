// The connection-probability formulas of the scheduler.
#include <limits.h>

#include "agent/common/trace/trace.h"
#include "agent/common/utility/time/zyl_time.h"

// Moves a probability toward the sample s by the share of n that m covers, and scales a period by
// a factor. With p 0.5, n 86400, m 43200 and s 1 the share is 0.5 and the result 0.75. n is the
// divisor and must be above 0.
long double updateProbability(long double p, int32_t n, int32_t m, long double s) {
  int32_t used = m < n ? m : n;
  long double f = static_cast<long double>(used) / n;
  long double result = s * f + p * (1 - f);
  ZYL_TRACE_MAX(TRACE_SERVICES,
                "Probability - Update Probability - Called (%f,%ld,%ld,%f) => %f * ( 1 - %f ) + "
                "%f = %f",
                static_cast<double>(p), static_cast<long>(n), static_cast<long>(used),
                static_cast<double>(s), static_cast<double>(p), static_cast<double>(f),
                static_cast<double>(s * f), static_cast<double>(result));
  return result;
}

// A NaN product, the one value unequal to itself, gives 0; 1000 x 0.9999 is cut to 999.
int32_t updatePeriod(int32_t period, long double x) {
  long double product = x * period;
  // A product beyond 32 bits is held at the nearest end rather than converted out of range.
  int32_t result = product != product     ? 0
                   : product >= INT32_MAX ? INT32_MAX
                   : product <= INT32_MIN ? INT32_MIN
                                          : static_cast<int32_t>(product);
  ZYL_TRACE_MAX(TRACE_SERVICES, "Probability - Update Period - Called (%ld,%f) => %d",
                static_cast<long>(period), static_cast<double>(x), result);
  return result;
}
