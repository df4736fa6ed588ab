// Helper process of the multi-process file handler tests: writes tagged records into a shared
// rotating file, or takes the shared semaphore and keeps it until it is killed.
//   mp_writer write <file> <key> <maxFileBytes> <maxFiles> <tag> <count> <lockTimeoutMs>
//   mp_writer hold <key>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexra/src/tests/plain_formatter.h"
#include "vexra/src/util/cxmutex.h"
#include "vexra/src/util/cxsystem_seams.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_toolkit.h"

namespace {

VxrEvent *textEvent(const char *text, ...) {
  va_list args;
  va_start(args, text);
  VxrEvent *event = VxrVaAllocEvent(VXR_LEVEL_INFO, nullptr, 0, 0, text, args);
  va_end(args);
  return event;
}

int hold(key_t key) {
  std::int32_t sem = -1;
  if (CxSemOpen(&sem, key).kind != '-' || CxSemLock(&sem).kind != '-') return 2;
  std::printf("locked\n");
  std::fflush(stdout);
  for (;;) pause();
}

int write(char **argv) {
  cxSystemSeams().semLockTimeoutMs = std::atoi(argv[8]);
  if (VxrOpenToolkit(nullptr) != 1) return 2;
  VxrObject *formatter = vxrtest::plainFormatter(false);
  VxrObject *handler = VxrGetObject("mp", "vxr_multiproc_filehandler");
  if (formatter == nullptr || handler == nullptr) return 2;
  VxrSetObjProp(handler, "formatterName", "plainFormatter");
  VxrSetObjProp(handler, "MPFileSemKey", argv[3]);
  VxrSetObjProp(handler, "maxFileBytes", argv[4]);
  VxrSetObjProp(handler, "maxFiles", argv[5]);
  VxrSetObjProp(handler, "fileName", argv[2]);
  const int count = std::atoi(argv[7]);
  for (int i = 0; i < count; ++i) {
    // Tag, sequence number and a filler that makes torn lines visible.
    std::string text = std::string(argv[6]) + " " + std::to_string(i) + " " +
                       std::string(20 + i % 7, 'x') + " end";
    VxrEvent *event = textEvent(text.c_str(), 0);
    handler->cls->FProcess(handler, event);
    VxrFreeEvent(event);
  }
  VxrReleaseObject(handler);
  VxrReleaseObject(formatter);
  VxrCloseToolkit();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return hold(std::atoi(argv[2]));
  if (argc == 9 && std::strcmp(argv[1], "write") == 0) return write(argv);
  std::fprintf(stderr, "usage: mp_writer write|hold ...\n");
  return 1;
}
