// The exit status and line of each way a render fails, as --help and the
// manual promise them.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include "commit/output_set.h"
#include "cli/exit_status.h"
#include "support/render_error.h"

namespace {

// Throws failures a render can end in and checks the exit status and message that reportFailure
// makes of each, given the signal that had come. The rows of one table go through one loop, so
// another failure needs only another row.
struct StatusCase {
    const char *what;
    // Called inside the loop's try, so building the table throws none of these.
    std::function<void()> fail;
    // 0 where no signal came. A signal changes the outcome only for the RenderError row: 128 +
    // SIGINT, which is 130 with SIGINT as 2, instead of 1.
    int signal;
    int status;
    const char *message;
};

TEST(ExitStatus, EachFailureHasItsStatus)
{
    const StatusCase cases[] = {
        {"a bad command line", [] { throw UsageError("--fps: \"x\" is not a frame rate"); }, 0, 2,
         "--fps: \"x\" is not a frame rate (see --help)"},
        {"nothing written", [] { throw RenderError("v.mp4", "cannot write: No space left on device"); }, 0, 1,
         "v.mp4: cannot write: No space left on device"},
        {"any other exception", [] { throw std::bad_alloc(); }, 0, 1, "std::bad_alloc"},
        {"old files not put back", [] { throw PartialCommit("b.png: cannot write; could not put back a.png"); }, 0,
         3, "b.png: cannot write; could not put back a.png"},
        // The renames run with signals held: what they left is still said.
        {"old files not put back, then a signal",
         [] { throw PartialCommit("b.png: cannot write; could not put back a.png"); }, SIGTERM, 3,
         "b.png: cannot write; could not put back a.png"},
        {"whatever broke off after a signal", [] { throw RenderError("v.mp4", "cannot write: Interrupted"); },
         SIGINT, 128 + SIGINT, "interrupted, nothing written"},
        {"a bad command line, whatever came", [] { throw UsageError("--size: \"0x0\""); }, SIGHUP, 2,
         "--size: \"0x0\" (see --help)"},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.fail();
            // FAIL returns from the test, so rows after one that throws nothing do not run.
            FAIL() << "nothing thrown";
        } catch (const std::exception &e) {
            // Caught by reference, the exception keeps its derived type, which a copy into
            // std::exception would lose.
            const FailureReport report = reportFailure(e, c.signal);
            EXPECT_EQ(report.status, c.status);
            EXPECT_EQ(report.message, c.message);
        }
    }
}

}  // namespace
