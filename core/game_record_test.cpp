// Tests of game_record.
#include <gtest/gtest.h>
