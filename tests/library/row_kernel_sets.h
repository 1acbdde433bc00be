// The sets of row kernels a test runs the fast composition with, by name:
// "baseline", which every processor of the build runs, and "AVX2", which
// x86-64 builds have and which runs where the processor has AVX2.
#ifndef LORVANTESSIMA_TEST_ROW_KERNEL_SETS_H
#define LORVANTESSIMA_TEST_ROW_KERNEL_SETS_H

#include <gtest/gtest.h>

#include <string>

#include "render/row_kernels.h"

inline const char *const kRowKernelSetNames[] = {"baseline", "AVX2"};

// The set called `name`; false, with the reason in `whyNot`, where this
// build or this processor lacks it.
inline bool rowKernelsNamed(const std::string &name, RowKernels &kernels, std::string &whyNot)
{
    if (name == "baseline") {
        kernels = baselineRowKernels();
        return true;
    }
    if (name == "AVX2") {
#if defined(LORVANTESSIMA_HAS_ROW_AVX2)
        if (!processorRunsAvx2()) {
            whyNot = "this processor has no AVX2 (or its system does not save the 256-bit registers): "
                     "the AVX2 twins were not run";
            return false;
        }
        kernels = avx2RowKernels();
        return true;
#else
        whyNot = "this build has no AVX2 twins (x86-64 builds only)";
        return false;
#endif
    }
    whyNot = "no row kernel set is called " + name;
    return false;
}

// A fixture per set: a test of it is skipped, saying why, where the set is
// missing.
class WithRowKernels : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        std::string whyNot;
        if (!rowKernelsNamed(GetParam(), kernels_, whyNot))
            GTEST_SKIP() << whyNot;
    }
    RowKernels kernels_{};
};

inline std::string rowKernelSetName(const ::testing::TestParamInfo<const char *> &info)
{
    return info.param;
}

#endif
