// gtest_failures.cpp - in the unit tests, what goes wrong in a RecordingHost
// or a RunDocument check is a GoogleTest failure of the running test. This
// file is compiled into the test program itself, so that the set-up below
// runs before any test.
#include <gtest/gtest.h>

#include "recording_host.h"

namespace {

const bool kInstalled = [] {
  tqtest::SetDefaultFailure([](const std::string &what) { ADD_FAILURE() << what; });
  return true;
}();

}  // namespace
