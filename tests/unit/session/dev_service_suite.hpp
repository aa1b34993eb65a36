#pragma once
// A test suite that shares one stand-in service: started before the suite's
// first test and stopped after its last. Fixtures derive from it and reach
// the service as `service_`; gtest runs suites one after another, so the one
// pointer serves them all in turn.
#include <gtest/gtest.h>

#include "dev_service.hpp"

namespace test {

class DevServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new DevService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  static inline DevService* service_ = nullptr;
};

}  // namespace test
