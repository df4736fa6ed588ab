// Tests of events, levels, markers and the typed property layer.
#include <gtest/gtest.h>
