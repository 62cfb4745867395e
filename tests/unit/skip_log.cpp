// Each skipped unit test, with its reason, goes to the file that PGMEMBED_SKIP_LOG names, as the
// Python tests' skips do (tests/lib/testlib.py), for tests/run-all.sh to list at the end of the
// run. The listener is added before gtest_main runs the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class SkipLog : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        const char* log = std::getenv("PGMEMBED_SKIP_LOG");
        const testing::TestResult& result = *test.result();
        if (log == nullptr || *log == '\0' || !result.Skipped())
            return;
        std::string reason;
        for (int i = 0; i < result.total_part_count(); ++i) {
            if (result.GetTestPartResult(i).skipped())
                reason += result.GetTestPartResult(i).message();
        }
        std::string line = std::string("pgmembed_unit_tests ") + test.test_suite_name() + '.' +
                           test.name() + ": " + (reason.empty() ? "skipped" : reason);
        for (char& c : line) {
            if (c == '\n')
                c = ' ';
        }
        // One write of the whole line to a file opened for appending: tests run at once.
        std::ofstream(log, std::ios::app | std::ios::binary) << line + '\n' << std::flush;
    }
};

[[maybe_unused]] const bool added =
    (testing::UnitTest::GetInstance()->listeners().Append(new SkipLog), true);

} // namespace
