// Tests of solver.
#include <gtest/gtest.h>
