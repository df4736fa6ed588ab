// Features::String: the configurator's growable wide-character string over a checked buffer.
//
// Narrow text is carried byte for byte: each byte becomes the wide character of the same value
// (0-255) and converts back to that byte, so paths in any encoding survive whatever the locale.
// Positions are character indexes from 0; the end positions of deletes and substrings are
// inclusive. Out-of-range positions never fail: they give 0, -1, an empty text or no change.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

namespace Features {

// A zero-filled array of wide characters of at least one slot. An allocation that fails stops
// the program, as the string that sits on it has no way to report it.
class SafeCharBuffer {
 public:
  SafeCharBuffer();
  explicit SafeCharBuffer(int32_t n);
  SafeCharBuffer(const SafeCharBuffer &other);
  SafeCharBuffer &operator=(const SafeCharBuffer &other);
  ~SafeCharBuffer();

  wchar_t *getBuffer() const { return buffer_; }
  int32_t getCapacity() const { return capacity_; }

  // A new zero-filled array of n slots holding as much of the old contents as fits.
  wchar_t *resizeBuffer(int32_t n);
  // resizeBuffer(n) only when n exceeds the capacity.
  wchar_t *ensureBuffer(int32_t n);

 private:
  wchar_t *buffer_;
  int32_t capacity_;
};

class String {
 public:
  static const wchar_t MIN_VALUE = 0;
  static const wchar_t MAX_VALUE = 0xFFFF;
  static const int MIN_RADIX = 2;
  static const int MAX_RADIX = 36;

  String();
  String(const char *text);
  String(const wchar_t *text);
  String(const wchar_t *text, int32_t n);
  String(const String &other);
  virtual ~String();

  int32_t length() const { return length_; }
  int32_t capacity() const { return buffer_.getCapacity(); }
  // The characters, terminated by 0 at index length().
  const wchar_t *data() const { return buffer_.getBuffer(); }

  wchar_t charAt(int32_t i) const;
  String &setCharAt(int32_t i, wchar_t c);
  String &deleteCharAt(int32_t i);
  String &deleteSubstring(int32_t start);
  String &deleteSubstring(int32_t start, int32_t end);
  String &insertSubstring(int32_t pos, const wchar_t *text);
  String &insertSubstring(int32_t pos, const String &text);

  int compareTo(const wchar_t *text) const;
  int compareTo(const String &text) const;
  bool equals(const String *text) const;
  bool startsWith(const wchar_t *prefix, int32_t offset = 0) const;
  bool startsWith(const String &prefix, int32_t offset = 0) const;
  bool endsWith(const wchar_t *suffix) const;
  bool endsWith(const String &suffix) const;

  int32_t indexOf(wchar_t c, int32_t from = 0) const;
  int32_t indexOf(const String &text, int32_t from = 0) const;
  int32_t lastIndexOf(wchar_t c, int32_t from = -1) const;
  int32_t lastIndexOf(const String &text, int32_t from = -1) const;

  String substring(int32_t start) const;
  String substring(int32_t start, int32_t end) const;

  String &assign(const char *text);
  String &assign(const wchar_t *text);
  String &assign(const String &text);
  String &operator=(const char *text) { return assign(text); }
  String &operator=(const wchar_t *text) { return assign(text); }
  String &operator=(const String &text) { return assign(text); }

  String &concat(wchar_t c);
  String &concat(const char *text);
  String &concat(const wchar_t *text);
  String &concat(const String &text);
  String &operator+=(wchar_t c) { return concat(c); }
  String &operator+=(const String &text) { return concat(text); }
  String &operator+=(int number);

  String &replace(wchar_t oldChar, wchar_t newChar);
  String &toLowerCase();
  String &toUpperCase();
  String &trimLeading();
  String &trimTrailing();
  String &trim();

  // Copies the characters begin to end - 1 to dst + dstBegin; the caller keeps end within the
  // length.
  void getChars(int32_t begin, int32_t end, wchar_t *dst, int32_t dstBegin) const;

  // The text as bytes, owned by the string and valid until the next conversion or its end. A
  // character above 255 has no byte: the whole text then converts to the empty text rather than
  // to a shortened one, which as a path would name another file.
  operator const char *() const;

  static String valueOf(unsigned long value, int radix);
  static String valueOf(long value);
  static String valueOf(int value) { return valueOf(static_cast<long>(value)); }
  static String valueOf(char c);

  static int32_t lengthOf(const char *text);
  static int32_t lengthOf(const wchar_t *text);
  static int32_t lengthOf(const String &text) { return text.length(); }

 private:
  // Starts the empty text with room for n characters and the terminator.
  void init(int32_t n);
  // Makes room for k more characters.
  void reserve(int32_t k);
  String &insertChars(int32_t pos, const wchar_t *text, int32_t k);

  SafeCharBuffer buffer_;
  int32_t length_ = 0;
  mutable char *narrow_ = nullptr;
  mutable int32_t narrowSize_ = 0;
};

}  // namespace Features
