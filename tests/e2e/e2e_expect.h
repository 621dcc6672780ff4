#pragma once

#include <string>

#include <gtest/gtest.h>

#include "e2e_cases.h"

namespace apiset::e2e {

// What one run of a program gave.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The same judgement for every build: exact stdout bytes, the status, and standard error empty
// or one line naming the error.
inline void expectOutcome(const EndToEndCase& c, const RunResult& result) {
  EXPECT_EQ(result.status, c.expectedStatus);
  EXPECT_EQ(result.out, c.expectedStdout);
  if (c.expectsErrorLine) {
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.err.rfind("apiset-table: ", 0), 0u) << result.err;
  } else {
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace apiset::e2e
