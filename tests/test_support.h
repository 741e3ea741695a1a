// What every suite needs: the module under test, loaded afresh for each test.
#ifndef KIVCAM_TESTS_TEST_SUPPORT_H
#define KIVCAM_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "host/module/hosted_module.h"
#include "host/module/module_loader.h"
#include "host/module/stand_in_host.h"

namespace kivtest {

// The module under test: $KIVCAM_MODULE, or the KivCam module built beside the
// test program.
std::string modulePath();

// A folder of test data files (tests/data), found beside the sources.
std::string dataPath(const std::string& name);

// A fresh module load and a fresh host for each test.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(hosted_.load(modulePath(), &problem)) << problem;
  }

  kivhost::StandInHost& host() { return hosted_.host; }
  const kivhost::PluginExports& exports() { return hosted_.exports(); }
  std::int32_t init(const std::string& config = "", std::int32_t referenceNumber = 7) {
    return hosted_.init(config, referenceNumber);
  }
  // Views an object named name at angle degrees; answers CamComputeFrame's answer.
  std::int32_t view(const std::string& name, float angle, const kiv::Vec3& base,
                    const kiv::Vec3& reference, kiv::Vec3* position) {
    return hosted_.view(name, angle, base, reference, position);
  }
  // Whether an object of that name is placed (rather than sent to the fallback).
  bool placed(const std::string& name) { return hosted_.placed(name); }

  kivhost::HostedModule hosted_;
};

}  // namespace kivtest

#endif  // KIVCAM_TESTS_TEST_SUPPORT_H
