// Catalogue messages: typed parameters, binding through the catalogues with the default text as
// fallback, the formatting of a parameter list, and the toolkit's code-set handles.
#include "vexra/src/vxr_i18msg.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "vexra/src/util/cxprintf.h"
#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysmemory.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_internal.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxrmsg.h"

#include "lqs/lqs_catalog.h"
#include "lqs/lqs_codeset.h"

namespace {

// Turns catalogue messages and typed parameters into UTF-8 text. A message holds its parameters in
// a list of its own or borrows a caller's inline array, and sourceOf lets the binding code read
// both alike. bindTextInto picks the catalogue's text or the default one; aprintfInto then parses
// it, fills one slot per argument, checks the kinds and emits. The parsed format stays with the
// thread for the next call. vxrI18InitLqs sets the shared code-set handles and vxrI18UninitLqs
// releases them. The public forms at the end run their vxrIntl twins under the API lock.
lqs_cs_t g_csUtf8 = nullptr;
lqs_cs_t g_csDos = nullptr;
lqs_cs_t g_cs1047 = nullptr;
lqs_cs_t g_cs37 = nullptr;

// The list is fetched through vxrGetI18MsgParmList, which first moves any inline parameters into
// it, so a new parameter lands behind them and the numbering of the conversions holds.
int addParm(VxrI18Msg *message, const VxrParm &parm) {
  return vxrIntlParmListAppend(vxrGetI18MsgParmList(message), &parm);
}

// CX_ARG_POINTER counts as a number here, so a pointer conversion takes a numeric parameter and
// refuses a text.
bool isIntegerKind(std::uint8_t kind) {
  switch (kind) {
    case CX_ARG_INT: case CX_ARG_SHORT: case CX_ARG_LONG: case CX_ARG_LONGLONG:
    case CX_ARG_INTMAX: case CX_ARG_UINT: case CX_ARG_USHORT: case CX_ARG_ULONG:
    case CX_ARG_ULONGLONG: case CX_ARG_UINTMAX: case CX_ARG_SCHAR: case CX_ARG_UCHAR:
    case CX_ARG_WCHAR: case CX_ARG_POINTER: case CX_ARG_SSIZE: case CX_ARG_SIZE:
    case CX_ARG_PTRDIFF: return true;
    default: return false;
  }
}

// Whether a parameter may stand where a conversion asks for this kind: texts only for %s, and
// numbers only for numeric conversions, so that nothing is read through a non-pointer.
bool fits(std::uint8_t kind, std::uint32_t type) {
  if (type == VXR_PARM_STRING) return kind == CX_ARG_STRING;
  // A numeric parameter of any type passes for a floating conversion. An INT under "%f" is
  // accepted, yet fillSlot still marks its slot CX_ARG_INT, as the parameter's type sets the kind
  // and not the conversion.
  if (kind == CX_ARG_DOUBLE || kind == CX_ARG_LONGDOUBLE) return true;
  return isIntegerKind(kind);
}

// The parameters of a binding: a message's list, or the inline parameters of a logging call.
struct ParmSource {
  VxrParmList *list;
  const VxrParm *inlineParms;
  std::int32_t inlineCount;
  const VxrParm *at(std::int32_t i) const {
    // The list wins whenever there is one; the inline array is read only without it, and an index
    // outside that array gives NULL.
    if (list != nullptr) return VxrParmListGetIndex(list, i);
    return i >= 0 && i < inlineCount ? &inlineParms[i] : nullptr;
  }
};

// The result only borrows the message's pointers, so it must not be used after the parameters are
// settled, cleared or freed.
ParmSource sourceOf(const VxrI18Msg *message) {
  return {message->parms, message->inlineParms, message->inlineCount};
}

bool itemsFit(const CxPrintfFmtList &formats, const ParmSource &parms) {
  for (std::int32_t i = 0; i < formats.count; ++i) {
    const CxPrintfItem &item = formats.items[i];
    if (item.itemKind != CX_ITEM_CONVERSION) continue;
    const VxrParm *parm = parms.at(item.argIndex);
    // A missing parameter is no misfit here, because emitBound has already turned down a binding
    // that lacks one.
    if (parm != nullptr && !fits(item.argKind, parm->type)) return false;
    // A width or precision written as a star, as in "%*d", takes its value from a parameter too,
    // and that one has to be a number. A negative index means that no parameter is used.
    for (std::int32_t index : {item.widthArg, item.precisionArg}) {
      if (index < 0) continue;
      const VxrParm *star = parms.at(index);
      if (star != nullptr && star->type == VXR_PARM_STRING) return false;
    }
  }
  return true;
}

// Fills a slot from a parameter; the parameter's type decides the slot's kind.
void fillSlot(CxPrintfArg *slot, const VxrParm &parm) {
  switch (parm.type) {
    case VXR_PARM_BOOL:
      slot->kind = CX_ARG_INT;
      // The byte is read as signed: a stored 200 reaches the slot as -56. vxrParmToUTF8Str makes
      // the same cast.
      slot->value.i = static_cast<signed char>(parm.value.b);
      break;
    case VXR_PARM_CHAR:
      slot->kind = CX_ARG_UCHAR;
      slot->value.i = static_cast<signed char>(parm.value.b);
      break;
    case VXR_PARM_INT:
      slot->kind = CX_ARG_INT;
      slot->value.i = parm.value.i;
      break;
    case VXR_PARM_LONG:
      slot->kind = CX_ARG_LONG;
      slot->value.i = parm.value.i;
      break;
    case VXR_PARM_FLOAT:
      slot->kind = CX_ARG_DOUBLE;
      slot->value.ld = parm.value.f;
      break;
    case VXR_PARM_DOUBLE:
      slot->kind = CX_ARG_DOUBLE;
      slot->value.ld = parm.value.d;
      break;
    case VXR_PARM_STRING:
      slot->kind = CX_ARG_STRING;
      // Only the pointer goes into the slot, so the parameter's string has to live until the text
      // is emitted.
      slot->value.p = parm.value.s;
      break;
    default: break;
  }
}

void aprintfInto(const char *format, const ParmSource &parms, CxStringBuff *out);

// Appends the message's text in UTF-8 from its catalogue, or its default text, bound.
void bindTextInto(VxrI18Msg *message, CxStringBuff *out) {
  // Without a catalogue name the default text is bound directly and the catalogue library is not
  // called.
  if (message->catalog == nullptr) {
    aprintfInto(message->defaultText, sourceOf(message), out);
    return;
  }
  lqs_catd catalogue = lqs_catopen(message->catalog, 0, message->locale);
  const char *text = lqs_catgets(catalogue, message->set, message->number, message->defaultText,
                                 g_csUtf8 != nullptr ? g_csUtf8 : utf8_cs);
  aprintfInto(text, sourceOf(message), out);
  // The text may lie inside the open catalogue, so the close has to wait until aprintfInto is done
  // with it.
  if (catalogue != nullptr) lqs_catclose(catalogue);
}

char *convertCopy(const char *text, lqs_cs_t cs, bool toUtf8) {
  CxStringBuff buffer{};
  // A NULL text is converted as an empty one, so NULL as a result means failure and not missing
  // input.
  if (!CxStringBuffAppendStr(&buffer, text == nullptr ? "" : text)) return nullptr;
  int ok = toUtf8 ? CxStringBuffChangeToUTF8(cs, &buffer) : CxStringBuffChangeFromUTF8(cs, &buffer);
  if (!ok) {
    CxStringBuffDiscard(&buffer);
    return nullptr;
  }
  return CxStringBuffTakeStr(&buffer);
}

// Appends the parsed format with its slots filled from the parameters.
// The parameter types that a parsed format was last found to fit: the same types fit again.
struct FitMemo {
  bool known = false;
  std::vector<std::uint32_t> types;
};

// Slots are filled and checked before anything is emitted, so a parse error, a missing parameter
// or a misfit leaves the output as it was. Parameters beyond the count that the format asks for
// are ignored.
void emitBound(bool parsed, const CxPrintfFmtList &formats, CxPrintfArgList &args,
               const ParmSource &parms, CxStringBuff *out, FitMemo *memo = nullptr) {
  bool ok = parsed;
  // The kinds are checked again unless count and types both match the last good binding. After
  // INT, STRING has passed for "%d %s", the next INT, STRING skips itemsFit, while STRING, INT
  // goes through it and is refused.
  bool same = memo != nullptr && memo->known && memo->types.size() == static_cast<std::size_t>(args.count);
  for (std::int32_t i = 0; ok && i < args.count; ++i) {
    const VxrParm *parm = parms.at(i);
    if (parm == nullptr) {
      // One gap spoils the whole binding: "%d %d" with a single parameter appends nothing, not
      // even the first number.
      ok = false;
    } else {
      fillSlot(&args.slots[i], *parm);
      same = same && memo->types[static_cast<std::size_t>(i)] == parm->type;
    }
  }
  if (ok && !same) {
    ok = itemsFit(formats, parms);
    if (memo != nullptr) {
      // A failed check is not remembered as known, so the next call with this format checks again.
      memo->known = ok;
      memo->types.clear();
      for (std::int32_t i = 0; ok && i < args.count; ++i) memo->types.push_back(parms.at(i)->type);
    }
  }
  if (ok) {
    std::uint8_t error = 0;
    cxPrintfEmitAll(nullptr, out, &formats, &args, &error);
  }
}

// The last format bound on this thread with its parsed lists (whose text pointers lead into the
// copy kept here): the same format comes back record after record, and parsing it was most of
// the cost of binding. A binding started while one is under way parses on its own.
struct FormatCache {
  std::string text;
  bool valid = false;
  bool busy = false;
  bool parsed = false;
  CxPrintfFmtList formats{};
  CxPrintfArgList args{};
  std::vector<CxPrintfArg> slots;
  FitMemo fit;
  FormatCache() = default;
  // A copy would hold pointers into the other object's text and would free the same parsed lists a
  // second time.
  FormatCache(const FormatCache &) = delete;
  FormatCache &operator=(const FormatCache &) = delete;
  ~FormatCache() { CxPrintfDiscardLists(&formats, &args); }
};

}  // namespace

VxrI18Msg *vxrIntlAllocI18Msg(const char *catalog, std::int32_t set, std::int32_t number,
                              const char *defaultText) {
  // The zeroed memory matters: both borrowed flags start at 0, so the clearing code frees the
  // strings duplicated below.
  auto *message = static_cast<VxrI18Msg *>(NysMemoryCalloc(1, sizeof(VxrI18Msg)));
  if (message == nullptr) return nullptr;
  message->catalog = NysStringDup(catalog);
  message->defaultText = NysStringDup(defaultText);
  message->set = set;
  message->number = number;
  // A NULL argument legitimately stays NULL; only a NULL copy of a given string means that memory
  // ran out.
  if ((catalog != nullptr && message->catalog == nullptr) ||
      (defaultText != nullptr && message->defaultText == nullptr)) {
    vxrIntlFreeI18Msg(message);
    return nullptr;
  }
  return message;
}

// The const is cast away: copying settles the source's inline parameters, so the source changes
// and must not be in use by another thread.
VxrI18Msg *vxrIntlCopyI18Msg(const VxrI18Msg *message) {
  if (message == nullptr) return nullptr;
  // The copy owns everything: inline parameters become the source's list first.
  vxrSettleI18MsgParms(const_cast<VxrI18Msg *>(message));
  VxrI18Msg *copy =
      vxrIntlAllocI18Msg(message->catalog, message->set, message->number, message->defaultText);
  if (copy == nullptr) return nullptr;
  // The locale is shared as a pointer and not duplicated, so its string has to outlive both
  // messages.
  copy->locale = message->locale;
  if (message->parms != nullptr) {
    copy->parms = vxrIntlCopyParmList(message->parms);
    if (copy->parms == nullptr) {
      vxrIntlFreeI18Msg(copy);
      return nullptr;
    }
  }
  return copy;
}

void vxrIntlClearI18Msg(VxrI18Msg *message) {
  if (message == nullptr) return;
  // A borrowed name or text belongs to someone else and is only forgotten. The same goes for the
  // inline parameters, which the reset below drops without freeing.
  if (!message->borrowedCatalog) NysMemoryFree(message->catalog);
  if (!message->borrowedText) NysMemoryFree(message->defaultText);
  vxrIntlFreeParmList(message->parms);
  *message = VxrI18Msg{};
}

void vxrIntlFreeI18Msg(VxrI18Msg *message) {
  vxrIntlClearI18Msg(message);
  NysMemoryFree(message);
}

void vxrSettleI18MsgParms(VxrI18Msg *message) {
  if (message == nullptr || message->inlineCount == 0) return;
  if (message->parms == nullptr) message->parms = vxrIntlAllocParmList();
  // Without a list the inline parameters stay in place, so the message can still be bound from
  // them.
  if (message->parms == nullptr) return;
  // The inline parameters move into the list, as copies that own their strings.
  for (std::int32_t i = 0; i < message->inlineCount; ++i)
    vxrIntlParmListAppend(message->parms, &message->inlineParms[i]);
  // With the count at 0 a second call returns at once, and no parameter enters the list twice.
  message->inlineCount = 0;
  message->inlineParms = nullptr;
}

VxrParmList *vxrGetI18MsgParmList(VxrI18Msg *message) {
  if (message == nullptr) return nullptr;
  vxrSettleI18MsgParms(message);
  if (message->parms == nullptr) message->parms = vxrIntlAllocParmList();
  return message->parms;
}

int vxrIntlAddI18MsgParm(VxrI18Msg *message, const VxrParm *parm) {
  return parm != nullptr ? addParm(message, *parm) : 0;
}

int vxrIntlAddI18MsgParmBool(VxrI18Msg *message, unsigned char value) {
  return addParm(message, vxrByteParm(VXR_PARM_BOOL, value));
}
// The char is stored as an unsigned byte, and fillSlot makes it signed again: -1 is kept as 255
// and reaches the slot as -1.
int vxrIntlAddI18MsgParmChar(VxrI18Msg *message, char value) {
  return addParm(message, vxrByteParm(VXR_PARM_CHAR, static_cast<unsigned char>(value)));
}
int vxrIntlAddI18MsgParmInt(VxrI18Msg *message, std::int32_t value) {
  return addParm(message, vxrIntParm(VXR_PARM_INT, value));
}
// LONG holds the same 32-bit value as INT; only the type differs, which makes fillSlot choose
// CX_ARG_LONG.
int vxrIntlAddI18MsgParmLong(VxrI18Msg *message, std::int32_t value) {
  return addParm(message, vxrIntParm(VXR_PARM_LONG, value));
}
int vxrIntlAddI18MsgParmFloat(VxrI18Msg *message, float value) {
  return addParm(message, vxrFloatParm(value));
}
int vxrIntlAddI18MsgParmDouble(VxrI18Msg *message, double value) {
  return addParm(message, vxrDoubleParm(value));
}
int vxrIntlAddI18MsgParmString(VxrI18Msg *message, const char *value) {
  // A NULL string is not appended, so parameters added later move up one place.
  if (value == nullptr) return 0;
  return addParm(message, vxrStringParm(value));
}

char *vxrIntlBindI18Msg(VxrI18Msg *message) {
  if (message == nullptr) return nullptr;
  CxStringBuff bound{};
  bindTextInto(message, &bound);
  // A text that never got a byte of room (no conversion ran) falls back to the default text; an
  // empty one that did stays empty.
  return bound.data != nullptr ? CxStringBuffTakeStr(&bound) : NysStringDup(message->defaultText);
}

void vxrIntlBindI18MsgInto(VxrI18Msg *message, CxStringBuff *out) {
  if (message == nullptr || out == nullptr) return;
  // The buffer may already hold earlier text, so growth and not the length itself shows whether
  // this message gave anything.
  const std::int32_t before = out->length;
  bindTextInto(message, out);
  if (out->length > before) return;
  // Nothing came out: the text is empty or is not there at all, and only the allocating form
  // tells which (the default text stands for a missing one). Rare, so it may cost.
  char *text = vxrIntlBindI18Msg(message);
  if (text != nullptr) CxStringBuffAppendStr(out, text);
  NysMemoryFree(text);
}

void VxrSetI18MsgCat(VxrI18Msg *message, const char *name) {
  if (message == nullptr) return;
  // The copy is made before the old name is freed, so a caller may pass the message's own
  // catalogue name.
  char *copy = NysStringDup(name);
  if (!message->borrowedCatalog) NysMemoryFree(message->catalog);
  message->catalog = copy;
  message->borrowedCatalog = 0;
}
void VxrSetI18MsgTxt(VxrI18Msg *message, const char *text) {
  if (message == nullptr) return;
  char *copy = NysStringDup(text);
  if (!message->borrowedText) NysMemoryFree(message->defaultText);
  message->defaultText = copy;
  // The message now owns its text; a flag left set would keep the clearing code from freeing it.
  message->borrowedText = 0;
}
void VxrSetI18MsgSet(VxrI18Msg *message, std::int32_t set) {
  if (message != nullptr) message->set = set;
}
void VxrSetI18MsgKey(VxrI18Msg *message, std::int32_t number) {
  if (message != nullptr) message->number = number;
}
const char *vxrSetI18MsgLocale(VxrI18Msg *message, const char *locale) {
  // The pointer is kept without a copy, so the locale string has to stay valid for as long as the
  // message is bound with it.
  if (message != nullptr) message->locale = locale;
  return locale;
}

char *VxrAprintf(const char *format, VxrParmList *parms) {
  CxStringBuff text{};
  vxrAprintfInto(format, parms, &text);
  return CxStringBuffTakeStr(&text);
}

void vxrAprintfInto(const char *format, VxrParmList *parms, CxStringBuff *out) {
  // With a NULL list there are no inline parameters to turn to either, so a format that asks for a
  // parameter appends nothing.
  aprintfInto(format, ParmSource{parms, nullptr, 0}, out);
}

namespace {
void aprintfInto(const char *format, const ParmSource &parms, CxStringBuff *out) {
  FormatCache *kept = cxThreadState<FormatCache>();
  // These cases parse into local lists. A nested binding must not touch the cache, since the outer
  // one is still reading its lists and slots.
  if (format == nullptr || kept == nullptr || kept->busy) {
    CxPrintfFmtList formats{};
    CxPrintfArgList args{};
    bool parsed = CxPrintfProcessFmts(format, &formats, &args) == 0;
    emitBound(parsed, formats, args, parms, out);
    CxPrintfDiscardLists(&formats, &args);
    return;
  }
  FormatCache &cache = *kept;
  // Formats are compared by content, as the same address may hold another text by the next call.
  if (!cache.valid || cache.text != format) {
    // The old lists go before the text is replaced, because their pointers lead into it.
    CxPrintfDiscardLists(&cache.formats, &cache.args);
    cache.text = format;
    // The kept copy is parsed and not the caller's string, which may be gone by the next call. A
    // failed parse is cached as well, so a bad format is not parsed again each time.
    cache.parsed = CxPrintfProcessFmts(cache.text.c_str(), &cache.formats, &cache.args) == 0;
    cache.valid = true;
    // The remembered types belong to the previous format and say nothing about this one.
    cache.fit = FitMemo{};
  }
  // The parsed lists stay as they are; the slots are filled in a copy.
  cache.busy = true;
  // Each call starts from the slots as parsed, without values left from the record before, and the
  // vector reuses its storage.
  cache.slots.assign(cache.args.slots, cache.args.slots + cache.args.count);
  CxPrintfArgList args{cache.args.count, cache.args.count, cache.slots.data()};
  emitBound(cache.parsed, cache.formats, args, parms, out, &cache.fit);
  // A return added between setting and clearing this flag would leave the cache busy, and the
  // thread would then parse every format anew.
  cache.busy = false;
}
}  // namespace

char *vxrParmToUTF8Str(const char *format, const VxrParm *parm) {
  if (parm == nullptr) return nullptr;
  CxStringBuff buffer{};
  // The default forms of numbers and texts need no format (the same bytes as "%d" and "%s").
  if (format == nullptr && (parm->type == VXR_PARM_INT || parm->type == VXR_PARM_LONG)) {
    CxStringBuffAppendInt32(&buffer, parm->value.i);
    return CxStringBuffTakeStr(&buffer);
  }
  // An empty text gives NULL, matching the end of the function, where an empty buffer also gives
  // NULL.
  if (format == nullptr && parm->type == VXR_PARM_STRING && parm->value.s != nullptr)
    return parm->value.s[0] != '\0' ? NysStringDup(parm->value.s) : nullptr;
  // No kind check runs on this path, so a format passed in has to take exactly the one argument
  // that its case supplies.
  switch (parm->type) {
    case VXR_PARM_BOOL:
    case VXR_PARM_CHAR:
      CxStringBuffPrintf(nullptr, &buffer, format ? format : "%c",
                         static_cast<int>(static_cast<signed char>(parm->value.b)));
      break;
    case VXR_PARM_INT:
    case VXR_PARM_LONG: CxStringBuffPrintf(nullptr, &buffer, format ? format : "%d", parm->value.i); break;
    case VXR_PARM_FLOAT:
      CxStringBuffPrintf(nullptr, &buffer, format ? format : "%f", static_cast<double>(parm->value.f));
      break;
    case VXR_PARM_DOUBLE: CxStringBuffPrintf(nullptr, &buffer, format ? format : "%f", parm->value.d); break;
    case VXR_PARM_STRING: CxStringBuffPrintf(nullptr, &buffer, format ? format : "%s", parm->value.s); break;
    default: break;
  }
  if (buffer.length == 0) {
    CxStringBuffDiscard(&buffer);
    return nullptr;
  }
  return CxStringBuffTakeStr(&buffer);
}

char *vxrParmToLocalStr(const char *format, const VxrParm *parm) {
  return vxrParmToUTF8Str(format, parm);
}

int vxrPrintfParm(void) { return 0; }

void vxrI18InitLqs(void) {
  // The library is started before a code set is requested from it; vxrI18UninitLqs goes the other
  // way and frees the handles before it ends the library.
  lqs_init();
  g_csUtf8 = lqs_cs_new("UTF8");
  g_csDos = g_cs1047 = g_cs37 = nullptr;
}

int vxrI18UninitLqs(void) {
  // Clearing each handle after its release keeps a second call from freeing it again and lets
  // bindTextInto go back to utf8_cs.
  for (lqs_cs_t *cs : {&g_csUtf8, &g_csDos, &g_cs1047, &g_cs37}) {
    if (*cs != nullptr) lqs_cs_free(*cs);
    *cs = nullptr;
  }
  return lqs_uninit();
}

void vxrI18PrintUTF8AsLocal(std::FILE *stream, const char *text) {
  if (stream == nullptr || text == nullptr) return;
  char local[VXR_PRINT_LOCAL_SIZE];
  // If the conversion writes nothing, an empty string is printed and not whatever the stack held.
  local[0] = '\0';
  lqs_from_utf8(nullptr, text, -1, local, VXR_PRINT_LOCAL_SIZE);
  // Ends the text even where the conversion fills the whole buffer.
  local[VXR_PRINT_LOCAL_SIZE - 1] = '\0';
  // The text is passed as an argument, so a percent sign in it is printed as it is.
  std::fprintf(stream, "%s", local);
  std::fflush(stream);
}

void vxrI18PrintLibMsg(std::int32_t number, const char *parameter) {
  // The built-in text for the number serves as the default, so the message can be printed without
  // its catalogue.
  VxrI18Msg *message = vxrIntlAllocI18Msg(VXRMSG_CATALOG, VXR_MSG_SET, number, vxrMsgText(number));
  if (message == nullptr) return;
  if (parameter != nullptr) vxrIntlAddI18MsgParmString(message, parameter);
  char *text = vxrIntlBindI18Msg(message);
  vxrI18PrintUTF8AsLocal(stderr, text);
  // The line feed is written apart from the text, so it comes out even when the text is cut to the
  // buffer's size or is NULL.
  std::fputs("\n", stderr);
  NysMemoryFree(text);
  vxrIntlFreeI18Msg(message);
}

char *vxrI18Str1047ToUTF8(const char *text) { return convertCopy(text, g_cs1047, true); }
char *vxrI18Str37ToUTF8(const char *text) { return convertCopy(text, g_cs37, true); }
char *vxrI18StrUTF8To1047(const char *text) { return convertCopy(text, g_cs1047, false); }
char *vxrI18StrUTF8To37(const char *text) { return convertCopy(text, g_cs37, false); }
// The handle is lent: vxrI18UninitLqs frees what these getters return, so callers must neither
// free it nor keep it past that call.
lqs_cs_handle *vxrI18GetCs1047(void) { return g_cs1047; }
lqs_cs_handle *vxrI18GetCs37(void) { return g_cs37; }
lqs_cs_handle *vxrI18GetCsUTF8(void) { return g_csUtf8; }

// ---- Public forms ----

VxrI18Msg *VxrAllocI18Msg(const char *catalog, std::int32_t set, std::int32_t number,
                          const char *defaultText) {
  // NULL stands for a lock that could not be taken as well as for a failed allocation.
  return vxrUnderLock<VxrI18Msg *>(
      nullptr, [&] { return vxrIntlAllocI18Msg(catalog, set, number, defaultText); });
}
VxrI18Msg *VxrCopyI18Msg(const VxrI18Msg *message) {
  // The lock also covers the source, whose inline parameters the copy may move.
  return vxrUnderLock<VxrI18Msg *>(nullptr, [&] { return vxrIntlCopyI18Msg(message); });
}
void VxrFreeI18Msg(VxrI18Msg *message) {
  // If the lock cannot be taken, nothing is freed and the message stays as it was.
  vxrUnderLockVoid([&] { vxrIntlFreeI18Msg(message); });
}
char *VxrBindI18Msg(VxrI18Msg *message) {
  return vxrUnderLock<char *>(nullptr, [&] { return vxrIntlBindI18Msg(message); });
}
void VxrAddI18MsgParmBool(VxrI18Msg *m, unsigned char v) {
  // The twin's 1 or 0 is dropped here and in the other public adders, so their callers do not
  // learn of a parameter that was not added.
  vxrUnderLockVoid([&] { vxrIntlAddI18MsgParmBool(m, v); });
}
void VxrAddI18MsgParmChar(VxrI18Msg *m, char v) {
  vxrUnderLockVoid([&] { vxrIntlAddI18MsgParmChar(m, v); });
}
void VxrAddI18MsgParmInt(VxrI18Msg *m, std::int32_t v) {
  vxrUnderLockVoid([&] { vxrIntlAddI18MsgParmInt(m, v); });
}
void VxrAddI18MsgParmLong(VxrI18Msg *m, std::int32_t v) {
  vxrUnderLockVoid([&] { vxrIntlAddI18MsgParmLong(m, v); });
}
void VxrAddI18MsgParmFloat(VxrI18Msg *m, float v) {
  vxrUnderLockVoid([&] { vxrIntlAddI18MsgParmFloat(m, v); });
}
void VxrAddI18MsgParmDouble(VxrI18Msg *m, double v) {
  vxrUnderLockVoid([&] { vxrIntlAddI18MsgParmDouble(m, v); });
}
void VxrAddI18MsgParmString(VxrI18Msg *m, const char *v) {
  vxrUnderLockVoid([&] { vxrIntlAddI18MsgParmString(m, v); });
}
