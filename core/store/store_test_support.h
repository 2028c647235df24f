// Test helpers: a fresh folder per test, a way to drive a coroutine on an
// event loop to its end, and the worker thread SQLite runs on.
#pragma once

#include "core/runtime/testing/run_on_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/runtime/event_loop.h"
#include "core/runtime/blocking_call.h"
#include "core/runtime/task.h"
#include "core/store/worker_thread.h"

namespace velna::core::testing {

// A folder of its own, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("velna-store-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
             std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velna::core::testing

// ASSERT_* returns, which a coroutine cannot: this records the failure and
// ends the coroutine instead.
#define VELNA_CO_ASSERT(condition)                       \
  if (!(condition)) {                                    \
    ADD_FAILURE() << "expected: " #condition;            \
    co_return;                                           \
  } else                                                 \
    static_cast<void>(0)
