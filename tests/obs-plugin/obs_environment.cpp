// The one OBS core of a test program: started, with the module under test
// loaded, before the first test and shut down after the last.
#include <gtest/gtest.h>

#include "headless_obs.h"

namespace {

class ObsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(headless_obs::start(1920, 1080, &error)) << error;
        ASSERT_TRUE(headless_obs::loadModule(LORVANTESSIMA_OBS_MODULE,
                                             LORVANTESSIMA_OBS_MODULE_DATA, &error))
            << error;
    }
    void TearDown() override { headless_obs::shutdown(); }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new ObsEnvironment);

}  // namespace
