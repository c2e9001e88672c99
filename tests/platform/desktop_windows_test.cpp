#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "platform/desktop.h"

namespace kestrom {
namespace {

// The messages waiting in this thread's queue, taken out.
std::vector<UINT> DrainQueue() {
  std::vector<UINT> messages;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) messages.push_back(message.message);
  return messages;
}

TEST(DesktopWindowsTest, FlushingTheKeyboardQueueLeavesEveryOtherMessage) {
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // gives the thread its queue
  DrainQueue();
  const DWORD thread = GetCurrentThreadId();
  for (const UINT id : {UINT{WM_KEYDOWN}, UINT{WM_USER}, UINT{WM_CHAR}, UINT{WM_KEYLAST},
                        UINT{WM_KEYLAST + 1}, UINT{WM_KEYFIRST - 1}}) {
    ASSERT_TRUE(PostThreadMessageW(thread, id, 0, 0)) << id;
  }
  FlushKeyboardQueue();
  EXPECT_EQ(DrainQueue(), (std::vector<UINT>{WM_USER, WM_KEYLAST + 1, WM_KEYFIRST - 1}));
}

TEST(DesktopWindowsTest, OptionalInputFunctionsAreFoundWhereTheyExist) {
  const OptionalInputFunctions& functions = LookUpOptionalInputFunctions();
  EXPECT_NE(functions.BlockInput, nullptr);
  // No inpout32.dll beside the test program or in the system folder.
  EXPECT_EQ(functions.Inp32, nullptr);
  EXPECT_EQ(functions.Out32, nullptr);
  EXPECT_EQ(&LookUpOptionalInputFunctions(), &functions);
}

}  // namespace
}  // namespace kestrom
