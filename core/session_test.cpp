// Tests of session.
#include <gtest/gtest.h>
