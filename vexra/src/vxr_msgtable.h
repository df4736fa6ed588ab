// A message table built at compile time from (number, default text) rows: entry n holds the text
// of message n, unused entries the empty text.
#pragma once

#include <cstddef>
#include <cstdint>

struct VxrMsgRow {
  std::int32_t number;
  const char *text;
};

template <int Size>
struct VxrMsgTable {
  const char *texts[Size];

  template <std::size_t N>
  constexpr explicit VxrMsgTable(const VxrMsgRow (&rows)[N]) : texts() {
    for (auto &t : texts) t = "";
    for (const VxrMsgRow &row : rows) texts[row.number] = row.text;
  }
  // The text of a number ("" for an unused number or one out of range).
  constexpr const char *text(std::int32_t number) const {
    return number < 0 || number >= Size ? "" : texts[number];
  }
};
