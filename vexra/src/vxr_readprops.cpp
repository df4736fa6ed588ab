// The logging properties file reader: a byte-driven state machine that fills the log manager's
// configuration nodes or a CxPropList.
#include <fcntl.h>

#include <cstring>
#include <string>

#include "vexra/src/util/cxfile.h"
#include "vexra/src/util/cxprocess.h"
#include "vexra/src/util/cxstringbuff.h"
#include "vexra/src/util/nysstring.h"
#include "vexra/src/util/vxr_api_lock.h"
#include "vexra/src/vxr_event.h"
#include "vexra/src/vxr_i18msg.h"
#include "vexra/src/vxr_limits.h"
#include "vexra/src/vxr_logmgr.h"
#include "vexra/src/vxr_props.h"
#include "vexra/src/vxrmsg.h"

namespace {

// Feeds input one byte at a time to the handler of the current state, which returns the next
// state. Handlers collect a key and a value in two buffers; the end of an entry hands both to the
// destination, a list or, when the list is NULL, the log manager. Any failure leads to the error
// state and stops the run, but entries stored before it stay stored. The numbers index the handler
// table, so the two must change together, and the run loop relies on the working states lying
// between the start-line and the last escape state.
enum RdprStateNo {
  RDPR_NONE = 0,
  RDPR_START_LINE = 1,
  RDPR_START_BLANKS = 2,
  RDPR_COMMENT = 3,
  RDPR_KEY_CHARS = 4,
  RDPR_KEY_ESCAPE = 5,
  RDPR_KEY_END_BLANKS_FIRST = 6,
  RDPR_KEY_END_BLANKS_FINAL = 7,
  RDPR_VAL_CHARS = 8,
  RDPR_VAL_ESCAPE = 9,
  RDPR_MULTI_LINE = 10,
  RDPR_UU0 = 11,
  RDPR_UU1 = 12,
  RDPR_UU2 = 13,
  RDPR_UU3 = 14,
  RDPR_DONE = 15,
  RDPR_ERROR = 16,
  RDPR_STATE_COUNT = 17,
};

enum ByteClass { BLANK, LINE_END, COMMENT_MARK, SEPARATOR, BACKSLASH, OTHER };

// Carriage return and newline share a class; the run loop depends on this to treat a pair of them
// as one line end. Bytes from 0x80 up are OTHER and are copied unchanged.
ByteClass classOf(int c) {
  switch (c) {
    case ' ': case '\t': case '\v': case '\f': return BLANK;
    case '\n': case '\r': return LINE_END;
    case '#': case '!': return COMMENT_MARK;
    case '=': case ':': return SEPARATOR;
    case '\\': return BACKSLASH;
    default: return OTHER;
  }
}

// Characters above 0xFFFF need two escapes, a high half followed by a low half from these ranges.
constexpr std::int32_t kHighFirst = 0xD800, kHighLast = 0xDBFF;
constexpr std::int32_t kLowFirst = 0xDC00, kLowLast = 0xDFFF;

struct RdprState {
  CxStringBuff key;
  CxStringBuff value;
  std::int32_t unicode;      // accumulator of a backslash-u escape
  std::int32_t pendingHigh;  // a high surrogate waiting for its low half, or 0
  CxPropList *list;          // destination; NULL: the log manager
};

// A lone surrogate never reaches the text: it becomes '?'.
bool flushPendingSurrogate(RdprState *st) {
  if (st->pendingHigh == 0) return true;
  st->pendingHigh = 0;
  return CxStringBuffAppendChar(&st->value, '?') == 1;
}

int appendKey(RdprState *st, int c, int next) {
  return CxStringBuffAppendChar(&st->key, static_cast<char>(c)) ? next : RDPR_ERROR;
}

int appendValue(RdprState *st, int c, int next) {
  // An ordinary character after a high half breaks the pair, so the '?' for that half has to go in
  // first to keep the order.
  if (!flushPendingSurrogate(st)) return RDPR_ERROR;
  return CxStringBuffAppendChar(&st->value, static_cast<char>(c)) ? next : RDPR_ERROR;
}

// Appends the code point of a finished escape; surrogate halves pair up when adjacent.
bool appendCodePoint(RdprState *st, std::int32_t cp) {
  if (st->pendingHigh != 0 && cp >= kLowFirst && cp <= kLowLast) {
    std::int32_t combined = 0x10000 + ((st->pendingHigh - kHighFirst) << 10) + (cp - kLowFirst);
    st->pendingHigh = 0;
    return CxStringBuffAppendUTF32Char(&st->value, combined) == 1;
  }
  // Reached with a half still pending when the new one is no low half; two high halves in a row
  // give one '?' and leave the second waiting.
  if (!flushPendingSurrogate(st)) return false;
  if (cp >= kHighFirst && cp <= kHighLast) {
    st->pendingHigh = cp;
    return true;
  }
  if (cp >= kLowFirst && cp <= kLowLast) return CxStringBuffAppendChar(&st->value, '?') == 1;
  return CxStringBuffAppendUTF32Char(&st->value, cp) == 1;
}

const char *textOf(CxStringBuff *buffer) {
  const char *text = CxStringBuffPeekStr(buffer);
  return text == nullptr ? "" : text;
}

// Stores the current key and value in the destination; 1 stored, 0 refused.
int vxrRdprEmitCfg(RdprState *st) {
  // The value may end in a lone high half, which must be written out before the text is read.
  if (!flushPendingSurrogate(st)) return 0;
  const char *key = textOf(&st->key);
  const char *value = textOf(&st->value);
  if (st->list != nullptr) return CxPropListPutStr(st->list, key, value);
  // The last dot splits the key: "a.b.level" sets property "level" of object "a.b". A key without
  // a dot is refused, which ends the reading. A list keeps the key whole.
  const char *dot = NysStringRChr(key, '.');
  if (dot == nullptr) return 0;
  std::string objectName(key, static_cast<std::size_t>(dot - key));
  return vxrLogMgrAddCfgFromFile(objectName.c_str(), dot + 1, value);
}

int emitThen(RdprState *st, int next) { return vxrRdprEmitCfg(st) ? next : RDPR_ERROR; }

int vxrRdprDoStartLineState(RdprState *st, int c) {
  // Buffers are cleared by the first byte of the next line, not when an entry is stored.
  CxStringBuffRestart(&st->key);
  CxStringBuffRestart(&st->value);
  st->pendingHigh = 0;
  switch (classOf(c)) {
    case BLANK: return RDPR_START_BLANKS;
    case LINE_END: return RDPR_START_LINE;
    case COMMENT_MARK: return RDPR_COMMENT;
    default: return appendKey(st, c, RDPR_KEY_CHARS);
  }
}

int vxrRdprDoStartLineBlanksState(RdprState *st, int c) {
  switch (classOf(c)) {
    case BLANK: return RDPR_START_BLANKS;
    case LINE_END: return RDPR_START_LINE;
    case COMMENT_MARK: return RDPR_COMMENT;
    case SEPARATOR: return RDPR_ERROR;
    default: return appendKey(st, c, RDPR_KEY_CHARS);
  }
}

int vxrRdprDoCommentLineState(RdprState *, int c) {
  return classOf(c) == LINE_END ? RDPR_START_LINE : RDPR_COMMENT;
}

int vxrRdprDoKeyCharsState(RdprState *st, int c) {
  switch (classOf(c)) {
    case BLANK: return RDPR_KEY_END_BLANKS_FIRST;
    // A bare key is an error, whereas "key=" stores an empty value.
    case LINE_END: return RDPR_ERROR;
    case SEPARATOR: return RDPR_KEY_END_BLANKS_FINAL;
    case BACKSLASH: return RDPR_KEY_ESCAPE;
    default: return appendKey(st, c, RDPR_KEY_CHARS);
  }
}

int vxrRdprDoKeyCharEscapeState(RdprState *st, int c) {
  switch (classOf(c)) {
    // The escape lets a key contain what would otherwise end it: a\=b=c has the key "a=b" and the
    // value "c".
    case BLANK: case SEPARATOR: case BACKSLASH: return appendKey(st, c, RDPR_KEY_CHARS);
    default: return RDPR_ERROR;
  }
}

int vxrRdprDoKeyEndBlanksFirstState(RdprState *st, int c) {
  switch (classOf(c)) {
    // Blanks alone can separate key and value, as in "key value". One '=' or ':' may still follow
    // them, so "key = value" reads the same.
    case BLANK: return RDPR_KEY_END_BLANKS_FIRST;
    case LINE_END: return RDPR_ERROR;
    case SEPARATOR: return RDPR_KEY_END_BLANKS_FINAL;
    case BACKSLASH: return RDPR_VAL_ESCAPE;
    default: return appendValue(st, c, RDPR_VAL_CHARS);
  }
}

int vxrRdprDoKeyEndBlanksFinalState(RdprState *st, int c) {
  switch (classOf(c)) {
    case BLANK: return RDPR_KEY_END_BLANKS_FINAL;
    case LINE_END: return emitThen(st, RDPR_START_LINE);
    case BACKSLASH: return RDPR_VAL_ESCAPE;
    // The separator has already been consumed, so a second one belongs to the value: "a==b" gives
    // "=b".
    default: return appendValue(st, c, RDPR_VAL_CHARS);
  }
}

int vxrRdprDoValCharsState(RdprState *st, int c) {
  switch (classOf(c)) {
    case LINE_END: return emitThen(st, RDPR_START_LINE);
    case BACKSLASH: return RDPR_VAL_ESCAPE;
    // Blanks land here too, so blanks inside and at the end of a value are kept.
    default: return appendValue(st, c, RDPR_VAL_CHARS);
  }
}

int vxrRdprDoValEscapeState(RdprState *st, int c) {
  switch (classOf(c)) {
    case BLANK: case BACKSLASH: return appendValue(st, c, RDPR_VAL_CHARS);
    // A backslash at the line end joins the next line and adds nothing to the value itself.
    case LINE_END: return RDPR_MULTI_LINE;
    default: break;
  }
  if (c == '"' || c == '\'') return appendValue(st, c, RDPR_VAL_CHARS);
  if (c == 'u' || c == 'U') {
    // The accumulator must start at zero, because the four digit states only add to it.
    st->unicode = 0;
    return RDPR_UU0;
  }
  // Escapes copy the escaped byte; anything else (letters such as t or n included) is refused.
  vxrI18PrintLibMsg(VXRMSG_PROPS_BAD_ESCAPE, textOf(&st->key));
  return RDPR_ERROR;
}

int vxrRdprDoMultiLineValState(RdprState *st, int c) {
  switch (classOf(c)) {
    // Indentation of a continued line is dropped: "b\" followed by "   c" gives "bc".
    case BLANK: return RDPR_MULTI_LINE;
    case LINE_END: return emitThen(st, RDPR_START_LINE);
    case BACKSLASH: return RDPR_VAL_ESCAPE;
    default: return appendValue(st, c, RDPR_VAL_CHARS);
  }
}

int hexDigitStep(RdprState *st, int c, std::int32_t weight, int next) {
  int digit = vxrRdprHexConv(c);
  if (digit < 0) return RDPR_ERROR;
  st->unicode += digit * weight;
  return next;
}

int vxrRdprDoUU0State(RdprState *st, int c) { return hexDigitStep(st, c, 4096, RDPR_UU1); }
int vxrRdprDoUU1State(RdprState *st, int c) { return hexDigitStep(st, c, 256, RDPR_UU2); }
int vxrRdprDoUU2State(RdprState *st, int c) { return hexDigitStep(st, c, 16, RDPR_UU3); }
int vxrRdprDoUU3State(RdprState *st, int c) {
  // The last digit must be added before the code point is complete, so the step is run first and
  // its result only checked for an error.
  if (hexDigitStep(st, c, 1, RDPR_VAL_CHARS) == RDPR_ERROR) return RDPR_ERROR;
  return appendCodePoint(st, st->unicode) ? RDPR_VAL_CHARS : RDPR_ERROR;
}

using RdprHandler = int (*)(RdprState *, int);

// Indexed by RdprStateNo. The empty slots are the none, done and error states, for which the loop
// never calls a handler.
const RdprHandler vxrRdprSTATE_HANDLER_FUNCS[RDPR_STATE_COUNT] = {
    nullptr,
    vxrRdprDoStartLineState,
    vxrRdprDoStartLineBlanksState,
    vxrRdprDoCommentLineState,
    vxrRdprDoKeyCharsState,
    vxrRdprDoKeyCharEscapeState,
    vxrRdprDoKeyEndBlanksFirstState,
    vxrRdprDoKeyEndBlanksFinalState,
    vxrRdprDoValCharsState,
    vxrRdprDoValEscapeState,
    vxrRdprDoMultiLineValState,
    vxrRdprDoUU0State,
    vxrRdprDoUU1State,
    vxrRdprDoUU2State,
    vxrRdprDoUU3State,
    nullptr,
    nullptr,
};

// Where the bytes come from: a chunk at a time, 0 at the end, -1 on a read error.
struct ByteSource {
  virtual ~ByteSource() = default;
  virtual std::int32_t next(const char **chunk) = 0;
};

struct MemorySource : ByteSource {
  const char *text;
  std::int32_t length;
  bool taken = false;
  MemorySource(const char *t, std::int32_t n) : text(t), length(n) {}
  std::int32_t next(const char **chunk) override {
    // The whole text is one chunk; the second call has to report the end or the loop would read it
    // again.
    if (taken) return 0;
    taken = true;
    *chunk = text;
    return length;
  }
};

struct FileSource : ByteSource {
  std::int32_t fd;
  std::uint64_t total = 0;
  char buffer[VXR_PROPS_READ_CHUNK];
  explicit FileSource(std::int32_t f) : fd(f) {}
  std::int32_t next(const char **chunk) override {
    std::size_t count = 0;
    CxStatus status = CxFileRead(&fd, buffer, sizeof buffer, &count);
    // A file that grows past the limit while it is read is refused as a larger one is.
    total += count;
    // The check comes before the chunk is handed out, so the bytes that cross the limit are not
    // parsed.
    if (cxStatusIsOk(status) && total > VXR_PROPS_FILE_MAX) status = cxStatusError(EFBIG);
    if (!cxStatusIsOk(status)) {
      VxrReportPlatformErr(status.kind, status.code);
      return -1;
    }
    *chunk = buffer;
    return static_cast<std::int32_t>(count);
  }
};

// Runs the machine over the source; 1 exactly when it finishes without error.
int runReader(ByteSource &source, CxPropList *list) {
  RdprState st{};
  st.list = list;
  int state = RDPR_START_LINE;
  int previous = 0;
  const char *chunk = nullptr;
  std::int32_t left = 0;
  while (state >= RDPR_START_LINE && state <= RDPR_UU3) {
    // State, buffers and the previous byte live outside the chunk, so a key, an escape or a line
    // end may span two reads.
    if (left == 0) {
      left = source.next(&chunk);
      if (left < 0) {
        state = RDPR_ERROR;
        break;
      }
      // Lets a last line without a line end count: "a=b" is stored. The state is not checked, so a
      // key that has no separator yet is stored with an empty value.
      if (left == 0) {
        // The pending entry is stored with the value read so far, whatever the state.
        if (st.key.length > 0) state = vxrRdprEmitCfg(&st) ? RDPR_DONE : RDPR_ERROR;
        else state = RDPR_DONE;
        break;
      }
    }
    // The unsigned cast keeps bytes from 0x80 up positive for the classification.
    int c = static_cast<unsigned char>(*chunk++);
    --left;
    // Keys and values are NUL-terminated texts: a NUL byte would cut one silently.
    if (c == '\0') {
      state = RDPR_ERROR;
      break;
    }
    // Of several line ends in a row only the first reaches a handler. After a backslash, "\r\n"
    // would otherwise continue the line at "\r" and end the value at "\n".
    bool skip = classOf(c) == LINE_END && classOf(previous) == LINE_END;
    previous = c;
    if (skip) continue;
    state = vxrRdprSTATE_HANDLER_FUNCS[state](&st, c);
  }
  // Both the normal end and the breaks arrive here, so the buffers are released after errors too.
  CxStringBuffDiscard(&st.key);
  CxStringBuffDiscard(&st.value);
  return state == RDPR_DONE ? 1 : 0;
}

}  // namespace

int vxrRdprHexConv(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A NULL list selects the log manager as destination; this function takes no lock of its own for
// it.
int vxrDoReadProps(const char *path, CxPropList *list) {
  std::int32_t fd = -1;
  // A FIFO, a device or a runaway file at the path is refused at once instead of hanging the
  // caller or being read without end.
  CxStatus status = CxFileOpenToRead(&fd, path, VXR_PROPS_FILE_MAX);
  if (!cxStatusIsOk(status)) {
    VxrReportPlatformErr(status.kind, status.code);
    return 0;
  }
  int result;
  {
    FileSource source(fd);
    result = runReader(source, list);
    // Reads work on the source's own descriptor through a pointer, so its current value is taken
    // back for the close.
    fd = source.fd;
  }
  status = CxFileClose(&fd);
  // A failed close is reported but does not change the result, since the entries have already been
  // stored.
  if (!cxStatusIsOk(status)) VxrReportPlatformErr(status.kind, status.code);
  return result;
}

int vxrDoReadPropsText(const char *text, std::int32_t length, CxPropList *list) {
  if (text == nullptr || length < 0) return 0;
  MemorySource source(text, length);
  return runReader(source, list);
}

int VxrLogMgrReadProps(const char *path) {
  // Held for the whole read, because the entries go straight into the log manager's configuration.
  VxrAPILockGuard guard;
  if (!guard.locked()) return 0;
  CxSystemReloadTimeZone();
  return vxrDoReadProps(path, nullptr);
}

int CxPropListRead(const char *path, CxPropList *list) {
  // Needed because a NULL list would send the entries to the log manager, here without the lock.
  if (list == nullptr) return 0;
  return vxrDoReadProps(path, list);
}
