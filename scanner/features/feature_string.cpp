// Features::String and its character buffer.
#include "scanner/features/feature_string.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <new>

#include "scanner/features/features_limits.h"

namespace Features {

namespace {

// A buffer that cannot be had stops the program: the string's operations have no way to fail.
#define FEATURES_CHECK(condition)                                                        \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", #condition,            \
              "FeatureString", __LINE__);                                                \
      abort();                                                                           \
    }                                                                                    \
  } while (0)

// The trailing () fills the new characters with zeros, so a fresh buffer already reads as an empty
// text. Failure gives null instead of an exception, for FEATURES_CHECK to catch.
wchar_t *allocateChars(int32_t n) { return new (std::nothrow) wchar_t[static_cast<size_t>(n)](); }

// The index of a character is its digit value, up to 35 for "z".
const wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";

// An exact multiple of the step stays as it is; one more goes up to the next multiple.
int32_t roundUpToStep(int32_t n) {
  return (n + kStringCapacityStep - 1) / kStringCapacityStep * kStringCapacityStep;
}

// Where char is signed, a direct cast would turn byte 0xE9 into a negative character; going
// through unsigned char gives 233.
wchar_t fromByte(char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); }

}  // namespace

SafeCharBuffer::SafeCharBuffer() : SafeCharBuffer(1) {}

// The capacity is never below 1, so there is room for a terminator even in an empty text.
SafeCharBuffer::SafeCharBuffer(int32_t n) : capacity_(n < 1 ? 1 : n) {
  wchar_t *buf = allocateChars(capacity_);
  FEATURES_CHECK(buf != 0);
  buffer_ = buf;
}

SafeCharBuffer::SafeCharBuffer(const SafeCharBuffer &other) : capacity_(other.capacity_) {
  wchar_t *buf = allocateChars(capacity_);
  FEATURES_CHECK(buf != 0);
  wmemcpy(buf, other.buffer_, static_cast<size_t>(capacity_));
  buffer_ = buf;
}

SafeCharBuffer &SafeCharBuffer::operator=(const SafeCharBuffer &other) {
  // Needed because the old buffer is deleted before the other one is read. A failed allocation
  // aborts, so the deleted pointer is not used afterwards.
  if (this == &other) return *this;
  delete[] buffer_;
  wchar_t *buf = allocateChars(other.capacity_);
  FEATURES_CHECK(buf != 0);
  wmemcpy(buf, other.buffer_, static_cast<size_t>(other.capacity_));
  buffer_ = buf;
  capacity_ = other.capacity_;
  return *this;
}

SafeCharBuffer::~SafeCharBuffer() { delete[] buffer_; }

// Also shrinks: the contents are cut to n characters without a new terminator, which is left to
// the caller. Unless the size is unchanged, pointers taken from the buffer before the call are
// invalid after it.
wchar_t *SafeCharBuffer::resizeBuffer(int32_t n) {
  if (n < 1) n = 1;
  if (n == capacity_) return buffer_;
  wchar_t *newbuf = allocateChars(n);
  FEATURES_CHECK(newbuf != 0);
  wmemcpy(newbuf, buffer_, static_cast<size_t>(n < capacity_ ? n : capacity_));
  delete[] buffer_;
  buffer_ = newbuf;
  capacity_ = n;
  return buffer_;
}

wchar_t *SafeCharBuffer::ensureBuffer(int32_t n) {
  return n > capacity_ ? resizeBuffer(n) : buffer_;
}

// Construction.

void String::init(int32_t n) {
  // The resize carries old characters over; the terminator written at index 0 is what makes the
  // string empty. The size asked for has to include the terminator, hence the n + 1 of the
  // constructors.
  buffer_.resizeBuffer(roundUpToStep(n < 1 ? 1 : n));
  length_ = 0;
  buffer_.getBuffer()[0] = 0;
}

String::String() { init(1); }

// Each byte becomes one character with no decoding, so a multibyte sequence turns into several
// characters. Null gives the empty string.
String::String(const char *text) {
  int32_t n = lengthOf(text);
  init(n + 1);
  wchar_t *buf = buffer_.getBuffer();
  for (int32_t i = 0; i < n; ++i) buf[i] = fromByte(text[i]);
  buf[n] = 0;
  length_ = n;
}

String::String(const wchar_t *text) : String(text, lengthOf(text)) {}

String::String(const wchar_t *text, int32_t n) {
  if (text == nullptr || n < 1) {
    init(1);
    return;
  }
  // The text is measured up to its terminator, so it must have one even when n is given. Asking
  // for 10 characters of "abc" gives 3, which keeps length_ in step with the terminator.
  int32_t available = lengthOf(text);
  if (n > available) n = available;
  init(n + 1);
  wmemcpy(buffer_.getBuffer(), text, static_cast<size_t>(n));
  buffer_.getBuffer()[n] = 0;
  length_ = n;
}

String::String(const String &other) : buffer_(other.buffer_), length_(other.length_) {}

String::~String() { delete[] narrow_; }

// Characters.

wchar_t String::charAt(int32_t i) const {
  return i >= 0 && i < length_ ? buffer_.getBuffer()[i] : 0;
}

String &String::setCharAt(int32_t i, wchar_t c) {
  // A zero is refused because it would end the text before length_ says so.
  if (i >= 0 && i < length_ && c != 0) buffer_.getBuffer()[i] = c;
  return *this;
}

String &String::deleteCharAt(int32_t i) { return deleteSubstring(i, i); }

String &String::deleteSubstring(int32_t start) { return deleteSubstring(start, length_ - 1); }

// Both ends are inclusive, and a range that does not fit leaves the string unchanged. Deleting 1
// to 2 from "abcdef" moves 6 - 2 = 4 characters, "def" and the terminator, down to index 1 and
// leaves "adef".
String &String::deleteSubstring(int32_t start, int32_t end) {
  if (start < 0 || start > end || end >= length_) return *this;
  wchar_t *buf = buffer_.getBuffer();
  // The terminator moves down with the rest.
  wmemmove(buf + start, buf + end + 1, static_cast<size_t>(length_ - end));
  length_ -= end - start + 1;
  return *this;
}

void String::reserve(int32_t k) {
  // The 1 is for the terminator. The new capacity is the smallest multiple of the step that holds
  // length_ + k + 1 characters, so a series of short appends does not reallocate each time.
  if (length_ + k + 1 > buffer_.getCapacity()) {
    buffer_.resizeBuffer((length_ + k + kStringCapacityStep) / kStringCapacityStep *
                         kStringCapacityStep);
  }
}

// The text must not lie in this string's buffer, which reserve may replace; the callers see to
// that. Inserting "bc" at 1 into "ad" moves "d" and the terminator up to index 3, then fills 1 and
// 2. A position equal to the length appends.
String &String::insertChars(int32_t pos, const wchar_t *text, int32_t k) {
  if (pos < 0 || pos > length_ || k < 1) return *this;
  reserve(k);
  wchar_t *buf = buffer_.getBuffer();
  wmemmove(buf + pos + k, buf + pos, static_cast<size_t>(length_ - pos + 1));
  wmemcpy(buf + pos, text, static_cast<size_t>(k));
  length_ += k;
  return *this;
}

String &String::insertSubstring(int32_t pos, const wchar_t *text) {
  if (text == nullptr) return *this;
  // Copied first: the text may lie in this string's own buffer, which the insert moves.
  String copy(text);
  return insertChars(pos, copy.data(), copy.length());
}

String &String::insertSubstring(int32_t pos, const String &text) {
  // Inserting a string into itself goes through a copy, for the buffer is moved while the text is
  // read.
  if (&text == this) return insertSubstring(pos, String(text));
  return insertChars(pos, text.data(), text.length());
}

// Comparison and search.

int String::compareTo(const wchar_t *text) const { return wcscmp(data(), text ? text : L""); }

int String::compareTo(const String &text) const { return wcscmp(data(), text.data()); }

bool String::equals(const String *text) const { return text != nullptr && compareTo(*text) == 0; }

bool String::startsWith(const wchar_t *prefix, int32_t offset) const {
  return startsWith(String(prefix), offset);
}

bool String::startsWith(const String &prefix, int32_t offset) const {
  if (offset < 0 || offset > length_) return false;
  if (prefix.length() == 0) return offset == length_;
  // The offset is known to lie within the string, so this subtraction cannot go negative, and the
  // comparison below stays inside the text.
  if (prefix.length() > length_ - offset) return false;
  return wmemcmp(data() + offset, prefix.data(), static_cast<size_t>(prefix.length())) == 0;
}

bool String::endsWith(const wchar_t *suffix) const { return endsWith(String(suffix)); }

// An empty suffix matches every string.
bool String::endsWith(const String &suffix) const {
  if (suffix.length() > length_) return false;
  return wmemcmp(data() + length_ - suffix.length(), suffix.data(),
                 static_cast<size_t>(suffix.length())) == 0;
}

int32_t String::indexOf(wchar_t c, int32_t from) const {
  if (from < 0) from = 0;
  // The terminator is not part of the text, so searching for 0 finds nothing.
  if (c == 0 || from >= length_) return -1;
  const wchar_t *hit = wmemchr(data() + from, c, static_cast<size_t>(length_ - from));
  return hit == nullptr ? -1 : static_cast<int32_t>(hit - data());
}

// An empty text is found at from itself, even at the very end, whereas lastIndexOf answers -1 for
// it.
int32_t String::indexOf(const String &text, int32_t from) const {
  if (from < 0) from = 0;
  if (from > length_) return -1;
  for (int32_t i = from; i + text.length() <= length_; ++i) {
    if (wmemcmp(data() + i, text.data(), static_cast<size_t>(text.length())) == 0) return i;
  }
  return -1;
}

// Searches backwards from the given index. A negative one means the last character, and one past
// the end finds nothing; the overload for a text moves such a start back to the last place where
// the text fits.
int32_t String::lastIndexOf(wchar_t c, int32_t from) const {
  if (from < 0) from = length_ - 1;
  if (c == 0 || from < 0 || from >= length_) return -1;
  for (int32_t i = from; i >= 0; --i) {
    if (data()[i] == c) return i;
  }
  return -1;
}

int32_t String::lastIndexOf(const String &text, int32_t from) const {
  int32_t last = length_ - text.length();
  if (text.length() == 0 || last < 0) return -1;
  if (from < 0 || from > last) from = last;
  for (int32_t i = from; i >= 0; --i) {
    if (wmemcmp(data() + i, text.data(), static_cast<size_t>(text.length())) == 0) return i;
  }
  return -1;
}

String String::substring(int32_t start) const { return substring(start, length_ - 1); }

// The end is inclusive and is cut to the last character: 1 to 3 of "abcdef" gives "bcd". A start
// outside the text or an end before it gives the empty string.
String String::substring(int32_t start, int32_t end) const {
  if (start < 0 || start >= length_ || end < start) return String();
  if (end >= length_) end = length_ - 1;
  return String(data() + start, end - start + 1);
}

// Assignment and appending.

String &String::assign(const char *text) { return assign(String(text)); }

String &String::assign(const wchar_t *text) { return assign(String(text)); }

String &String::assign(const String &text) {
  if (&text == this) return *this;
  // The buffer is replaced, so pointers from data() do not survive an assignment. A narrow copy
  // made earlier stays as it was until the next conversion rewrites it.
  buffer_ = text.buffer_;
  length_ = text.length_;
  return *this;
}

String &String::concat(wchar_t c) {
  // Appending a zero would raise length_ past the first terminator, and wcscmp would no longer see
  // what follows.
  if (c == 0) return *this;
  return insertChars(length_, &c, 1);
}

String &String::concat(const char *text) { return concat(String(text)); }

String &String::concat(const wchar_t *text) { return insertSubstring(length_, text); }

String &String::concat(const String &text) { return insertSubstring(length_, text); }

String &String::operator+=(int number) { return concat(valueOf(number)); }

// Character mappings.

String &String::replace(wchar_t oldChar, wchar_t newChar) {
  // Writing zeros would cut the text short while length_ stayed the same.
  if (newChar == 0) return *this;
  wchar_t *buf = buffer_.getBuffer();
  for (int32_t i = 0; i < length_; ++i) {
    if (buf[i] == oldChar) buf[i] = newChar;
  }
  return *this;
}

String &String::toLowerCase() {
  wchar_t *buf = buffer_.getBuffer();
  // Characters are mapped one to one, so the length cannot change; which ones count as letters
  // depends on the C locale in force.
  for (int32_t i = 0; i < length_; ++i) buf[i] = static_cast<wchar_t>(towlower(buf[i]));
  return *this;
}

String &String::toUpperCase() {
  wchar_t *buf = buffer_.getBuffer();
  for (int32_t i = 0; i < length_; ++i) buf[i] = static_cast<wchar_t>(towupper(buf[i]));
  return *this;
}

String &String::trimLeading() {
  int32_t n = 0;
  while (n < length_ && data()[n] <= L' ') ++n;
  // With nothing to trim the range is 0 to -1, which deleteSubstring ignores. A text of blanks
  // only is deleted whole.
  return deleteSubstring(0, n - 1);
}

String &String::trimTrailing() {
  int32_t end = length_;
  while (end > 0 && data()[end - 1] <= L' ') --end;
  // If no blank was found, the start lies one past the end index and nothing is deleted.
  return deleteSubstring(end, length_ - 1);
}

// Cutting the end first leaves fewer characters to move when the front is deleted.
String &String::trim() { return trimTrailing().trimLeading(); }

// Here the end is exclusive, unlike in substring, and no terminator is written to dst. The caller
// keeps end within the length and provides the room.
void String::getChars(int32_t begin, int32_t end, wchar_t *dst, int32_t dstBegin) const {
  if (begin < 0 || end <= begin) return;
  wmemcpy(dst + dstBegin, data() + begin, static_cast<size_t>(end - begin));
}

// Conversions.

String::operator const char *() const {
  // The result is kept in the object and reused while it is big enough, so the pointer is good
  // only until the next conversion or the destruction of this String. Two results in one call need
  // two String objects.
  int32_t size = length_ * kNarrowBytesPerChar + 1;
  if (narrow_ == nullptr || narrowSize_ < size) {
    delete[] narrow_;
    narrow_ = nullptr;
    char *fresh = new (std::nothrow) char[static_cast<size_t>(size)];
    FEATURES_CHECK(fresh != 0);
    narrow_ = fresh;
    narrowSize_ = size;
  }
  // The whole buffer is cleared, so a shorter text is terminated and shows nothing of an earlier,
  // longer one.
  memset(narrow_, 0, static_cast<size_t>(narrowSize_));
  for (int32_t i = 0; i < length_; ++i) {
    wchar_t c = data()[i];
    // One character that does not fit a byte makes the whole result empty; callers get "" rather
    // than a shortened or altered text.
    if (c < 0 || c > kLargestNarrowByte) {
      narrow_[0] = 0;
      break;
    }
    narrow_[i] = static_cast<char>(static_cast<unsigned char>(c));
  }
  return narrow_;
}

String String::valueOf(unsigned long value, int radix) {
  // A radix below the range would divide by zero or never end; above it there are no digits.
  if (radix < MIN_RADIX || radix > MAX_RADIX) return String();
  // The digits are produced from the lowest up, so the array is filled from its end backwards. For
  // 255 in radix 16 it takes 15 twice and gives "ff".
  wchar_t work[kNumberTextSize];
  int pos = kNumberTextSize - 1;
  work[pos] = 0;
  // The body runs before the test, so that 0 gives "0" and not an empty text.
  do {
    work[--pos] = kDigits[value % static_cast<unsigned long>(radix)];
    value /= static_cast<unsigned long>(radix);
  } while (value != 0);
  return String(work + pos);
}

String String::valueOf(long value) {
  // The sign is taken off in unsigned arithmetic because negating the smallest long would
  // overflow; this way its magnitude comes out right.
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                      : static_cast<unsigned long>(value);
  String text = valueOf(magnitude, 10);
  if (value < 0) text.insertSubstring(0, L"-");
  return text;
}

String String::valueOf(char c) {
  // The char 0 is its own terminator here and gives an empty string.
  wchar_t one[2] = {fromByte(c), 0};
  return String(one);
}

// Counting null as length 0 is what lets the constructors take a null text as an empty one.
int32_t String::lengthOf(const char *text) {
  return text == nullptr ? 0 : static_cast<int32_t>(strlen(text));
}

int32_t String::lengthOf(const wchar_t *text) {
  return text == nullptr ? 0 : static_cast<int32_t>(wcslen(text));
}

}  // namespace Features
