// The agent's error-status word and its text form.
#include "agent/cache/agent_status.h"

#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "agent/cache/prop_cache.h"
#include "agent/common/trace/trace.h"
#include "agent/common/utility/unix/guarded.h"

namespace {

// Sizes both tables below: fifteen named bits and ERR_OK.
constexpr int kStatusRows = 16;

// The order of the text form, highest bit first; 0x2 has no name.
const uint32_t eErrAgentStatusInt[kStatusRows] = {
    ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED,
    ERR_CATALOG_CORRUPTED,
    ERR_LOCAL_SW_SCAN_FAILED,
    ERR_REMOTE_SW_SCAN_CONF_FILE_CORRUPTED,
    ERR_REMOTE_SW_SCAN_FAILED,
    ERR_USE_SETUP_FAILED,
    ERR_USE_SNAPSHOT_FAILED,
    ERR_USE_REPORT_FAILED,
    ERR_HW_SCAN_CONF_FILE_CORRUPTED,
    ERR_HW_SCAN_FAILED,
    ERR_FULL_HW_SCAN_CONF_FILE_CORRUPTED,
    ERR_FULL_HW_SCAN_FAILED,
    ERR_SCHEDULER_ERROR,
    ERR_SELF_UPDATE_FAILED,
    ERR_OTHER,
    ERR_OK,
};
// Row by row parallel to eErrAgentStatusInt, as statusText uses one index for both; a new status
// needs a row at the same place in each.
const char *const eErrAgentStatusStr[kStatusRows] = {
    "ERR_LOCAL_SW_SCAN_CONF_FILE_CORRUPTED",
    "ERR_CATALOG_CORRUPTED",
    "ERR_LOCAL_SW_SCAN_FAILED",
    "ERR_REMOTE_SW_SCAN_CONF_FILE_CORRUPTED",
    "ERR_REMOTE_SW_SCAN_FAILED",
    "ERR_USE_SETUP_FAILED",
    "ERR_USE_SNAPSHOT_FAILED",
    "ERR_USE_REPORT_FAILED",
    "ERR_HW_SCAN_CONF_FILE_CORRUPTED",
    "ERR_HW_SCAN_FAILED",
    "ERR_FULL_HW_SCAN_CONF_FILE_CORRUPTED",
    "ERR_FULL_HW_SCAN_FAILED",
    "ERR_SCHEDULER_ERROR",
    "ERR_SELF_UPDATE_FAILED",
    "ERR_OTHER",
    "ERR_OK",
};

std::atomic<uint32_t> g_status{ERR_OK};
// Makes each change of the word and its store in the cache one step.
std::mutex g_change;

// ERR_OK is handled apart because its value 0 matches no bit test. 0x2010 gives
// "ERR_LOCAL_SW_SCAN_FAILED, ERR_FULL_HW_SCAN_FAILED"; a word with only unnamed bits, such as 0x2,
// gives an empty text.
std::string statusText(uint32_t status) {
  if (status == ERR_OK) return "ERR_OK";
  std::string text;
  for (int i = 0; i < kStatusRows; ++i) {
    if ((eErrAgentStatusInt[i] & status) == 0) continue;
    if (!text.empty()) text += ", ";
    text += eErrAgentStatusStr[i];
  }
  return text;
}

uint32_t change(uint32_t set, uint32_t clear) {
  std::lock_guard<std::mutex> hold(g_change);
  // Clearing comes last, so a bit in both masks ends up clear. Word 0x11 with set 0x4 becomes
  // 0x15. The relaxed load is enough because changes are made under g_change.
  uint32_t word = (g_status.load(std::memory_order_relaxed) | set) & ~clear;
  g_status.store(word, std::memory_order_release);
  // The cache logs its own refusal; the word in memory stands either way.
  setAgentCacheIntValue(AGENT_STATUS_ID, static_cast<zyl_int64>(word));
  return word;
}

}  // namespace

// The agent cache must be open by now. If the read fails, the word keeps its present value, which
// is ERR_OK in a fresh process.
uint32_t initAgentStatus(void) {
  zyl_int64 cached = 0;
  std::lock_guard<std::mutex> hold(g_change);
  if (getAgentCacheIntValue(AGENT_STATUS_ID, &cached) == 0)
    g_status.store(static_cast<uint32_t>(cached), std::memory_order_release);
  return g_status.load(std::memory_order_relaxed);
}

// Takes no lock, so it never waits for a change that is being stored in the cache.
uint32_t getAgentStatus(void) { return g_status.load(std::memory_order_acquire); }

// Logs on every call, even when the bits were already set.
uint32_t setAgentErrors(uint32_t bits) {
  uint32_t word = change(bits, 0);
  ZYL_ERROR(TRACE_SYSTEM, "Agent status: %s, Last error: %s", statusText(word).c_str(),
            statusText(bits).c_str());
  return word;
}

uint32_t unsetAgentErrors(uint32_t bits) { return change(0, bits); }

void getAgentStatusAsText(uint32_t status, char *buffer) {
  qor::guardedVoid([&] {
    if (buffer == nullptr) return;
    std::string text = statusText(status);
    // The fifteen names take 367 characters and their 14 separators 28, together the 395 of
    // kAgentStatusTextMax, so the full text just fits.
    size_t length = text.size() < static_cast<size_t>(kAgentStatusTextMax)
                        ? text.size()
                        : static_cast<size_t>(kAgentStatusTextMax);
    memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
  });
}
