// Fuzzes the printf engine with formats as catalogue translations bring them (every argument
// slot filled with a value that fits its kind), and the message-id and token parsers with the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lqs/lqs_codeset.h"
#include "vexra/src/util/cxprintf.h"
#include "vexra/src/util/cxrvqid.h"
#include "vexra/src/util/cxstringtok.h"
#include "vexra/src/util/nysmemory.h"

namespace {
// Runs one input as text through the format engine, the message-id parser and the tokenizer. The
// format is parsed first, because that yields the argument slots and their kinds; the slots are
// then filled and bounded before anything is emitted. The parsers get a C string and so see the
// input up to its first NUL, while the slot values draw on the bytes behind it too.
const char kText[] = "text";
// These characters take one, two and three bytes in UTF-8.
const lqs_ucs2_t kWide[] = {'w', 0xE9, 0x20AC, 0};
std::int64_t g_counter = 0;

void fill(CxPrintfArgList *args, const std::uint8_t *data, std::size_t size) {
  for (std::int32_t i = 0; i < args->count; ++i) {
    CxPrintfArg &slot = args->slots[i];
    // The byte is taken as signed, so 0xFF gives -997; with more slots than bytes the input is
    // reused from its start, and an empty input falls back to the slot index.
    const std::int64_t seed = size > 0 ? static_cast<std::int8_t>(data[static_cast<std::size_t>(i) % size]) * 997 : i;
    switch (slot.kind) {
      case CX_ARG_STRING: slot.value.p = kText; break;
      case CX_ARG_WSTRING: slot.value.p = kWide; break;
      case CX_ARG_POINTER: case CX_ARG_COUNT: case CX_ARG_COUNT_SHORT: case CX_ARG_COUNT_LONG:
      case CX_ARG_COUNT_LLONG: slot.value.p = &g_counter; break;
      case CX_ARG_DOUBLE: case CX_ARG_LONGDOUBLE: slot.value.ld = static_cast<long double>(seed) / 7; break;
      default: slot.value.i = seed % 100000; break;
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  CxPrintfFmtList formats{};
  CxPrintfArgList args{};
  // Widths and precisions are bounded so that one input cannot ask for gigabytes of padding.
  if (CxPrintfProcessFmts(text.c_str(), &formats, &args) == 0) {
    bool modest = true;
    for (std::int32_t i = 0; i < formats.count; ++i)
      modest = modest && formats.items[i].width < 4096 && formats.items[i].precision < 4096;
    fill(&args, data, size);
    for (std::int32_t i = 0; i < formats.count && modest; ++i) {
      const CxPrintfItem &item = formats.items[i];
      for (std::int32_t index : {item.widthArg, item.precisionArg}) {
        CxPrintfArg *slot = index >= 0 ? &args.slots[index] : nullptr;
        // A width or precision can also come from an argument, so it is cut to between -4095 and
        // 4095. Floating slots and kinds from CX_ARG_POINTER upwards keep their value, which makes
        // this test depend on the order of the kinds.
        if (slot != nullptr && slot->kind != CX_ARG_DOUBLE && slot->kind != CX_ARG_LONGDOUBLE && slot->kind < CX_ARG_POINTER)
          slot->value.i %= 4096;
      }
    }
    if (modest) {
      CxStringBuff out{};
      std::uint8_t error = 0;
      cxPrintfEmitAll(utf8_cs, &out, &formats, &args, &error);
      CxStringBuffDiscard(&out);
    }
  }
  CxPrintfDiscardLists(&formats, &args);

  CxRVQID id = CxParseRVQID(text.c_str());
  (void)id;
  // The step belongs to the loop header; each get makes a new copy, which is freed at once.
  for (CxStringTok t = CxStringTokIterator(text.c_str(), " \t", 1); CxStringTokIterHasNext(&t); CxStringTokIterNext(&t))
    NysMemoryFree(CxStringTokIterGet(&t));
  return 0;
}
