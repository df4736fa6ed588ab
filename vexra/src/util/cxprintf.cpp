// Entry points of the printf engine: parse, take the arguments, emit.
#include "vexra/src/util/cxprintf.h"

namespace {

// Takes the slots in argument-number order; false for a number that no conversion names.
bool cxPrintfCollectArgs(CxPrintfArgList *al, va_list *ap) {
  // va_arg can only step forward with the right type, so a gap ends the call: "%2$s" alone leaves
  // slot 0 without a kind, and the argument behind it cannot be reached.
  for (std::int32_t i = 0; i < al->count; ++i) {
    CxPrintfArg &slot = al->slots[i];
    switch (slot.kind) {
      case CX_ARG_INT: case CX_ARG_SHORT: case CX_ARG_SCHAR:
        // short and signed char arrive promoted to int, so they must be taken as int.
        slot.value.i = va_arg(*ap, int);
        break;
      case CX_ARG_UINT: case CX_ARG_USHORT: case CX_ARG_UCHAR: case CX_ARG_WCHAR:
        slot.value.i = va_arg(*ap, unsigned int);
        break;
      case CX_ARG_LONG: case CX_ARG_SSIZE: case CX_ARG_PTRDIFF:
        slot.value.i = va_arg(*ap, long);
        break;
      case CX_ARG_ULONG: case CX_ARG_SIZE:
        slot.value.i = static_cast<std::int64_t>(va_arg(*ap, unsigned long));
        break;
      case CX_ARG_LONGLONG: case CX_ARG_INTMAX:
        slot.value.i = va_arg(*ap, long long);
        break;
      case CX_ARG_ULONGLONG: case CX_ARG_UINTMAX:
        slot.value.i = static_cast<std::int64_t>(va_arg(*ap, unsigned long long));
        break;
      case CX_ARG_DOUBLE:
        // Widened so that both floating kinds are read from the same union member, ld.
        slot.value.ld = va_arg(*ap, double);
        break;
      case CX_ARG_LONGDOUBLE:
        slot.value.ld = va_arg(*ap, long double);
        break;
      case CX_ARG_POINTER: case CX_ARG_COUNT: case CX_ARG_COUNT_SHORT: case CX_ARG_COUNT_LONG:
      case CX_ARG_COUNT_LLONG: case CX_ARG_STRING: case CX_ARG_WSTRING:
        slot.value.p = va_arg(*ap, const void *);
        break;
      default:
        return false;
    }
  }
  return true;
}

// Parses, lets fill() take the arguments, emits; 0 when nothing could be formatted.
template <class Fill>
std::int32_t run(lqs_cs_t cs, CxStringBuff *buffer, const char *format, Fill fill) {
  if (buffer == nullptr) return 0;
  CxPrintfFmtList formats{};
  CxPrintfArgList args{};
  std::int32_t appended = 0;
  // fill() needs the slot kinds that the parser sets, so it runs only after a full parse; the
  // buffer is untouched until both succeed.
  if (CxPrintfProcessFmts(format, &formats, &args) == 0 && fill(&args)) {
    std::uint8_t error = 0;
    appended = cxPrintfEmitAll(cs, buffer, &formats, &args, &error);
  }
  // Runs on failure too, because a parse that stops half-way has already allocated.
  CxPrintfDiscardLists(&formats, &args);
  return appended;
}

}  // namespace

std::int32_t CxStringBuffPrintfV(lqs_cs_t cs, CxStringBuff *buffer, const char *format, va_list args) {
  va_list ap;
  // The copy leaves the caller's list unread, and gives a true va_list whose address can be passed
  // on even where a va_list parameter is really a pointer.
  va_copy(ap, args);
  std::int32_t n = run(cs, buffer, format, [&](CxPrintfArgList *al) { return cxPrintfCollectArgs(al, &ap); });
  va_end(ap);
  return n;
}

std::int32_t CxStringBuffPrintf(lqs_cs_t cs, CxStringBuff *buffer, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::int32_t n = CxStringBuffPrintfV(cs, buffer, format, ap);
  va_end(ap);
  return n;
}

std::int32_t CxStringBuffPrintfA(lqs_cs_t cs, CxStringBuff *buffer, const char *format, const CxPrintfValue *values) {
  return run(cs, buffer, format, [&](CxPrintfArgList *al) {
    for (std::int32_t i = 0; i < al->count; ++i) {
      // values must hold al->count entries; a null one passes only for a format without arguments,
      // where this loop does not run.
      if (al->slots[i].kind == CX_ARG_UNUSED || values == nullptr) return false;
      al->slots[i].value = values[i];
    }
    return true;
  });
}
