// Test-side writer of catalogue files, independent of the catalogue compiler, that records where
// each field lies so that tests can corrupt exactly one of them.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lqs::test {

struct BuildMsg {
  int32_t id;
  std::string text;  // written with a NUL after it
  int32_t invalid = 0;
};

struct BuildSet {
  int32_t id;
  std::vector<BuildMsg> msgs;
  int32_t invalid = 0;  // an invalid record is chained but not counted
};

// File offsets of the fields, for patching.
struct CatalogImage {
  std::string bytes;
  size_t setCountField = 20;
  size_t firstSetField = 24;
  std::vector<size_t> setRecords;  // offset of each set record, in build order
  std::vector<size_t> indexes;     // offset of each set's message index
  std::vector<size_t> datas;       // offset of each set's text data

  void put32(size_t at, int32_t v) {
    uint32_t be = htonl(static_cast<uint32_t>(v));
    std::memcpy(&bytes[at], &be, 4);
  }
  int32_t get32(size_t at) const {
    uint32_t be;
    std::memcpy(&be, &bytes[at], 4);
    return static_cast<int32_t>(ntohl(be));
  }
};

// Header, then the set records in a chain, then per set its index and its texts.
inline CatalogImage buildCatalog(const std::vector<BuildSet> &sets) {
  CatalogImage img;
  std::string &b = img.bytes;
  b.assign(28, '\0');
  std::memcpy(&b[0], "*nazgul*", 8);
  int32_t valid = 0;
  for (const BuildSet &s : sets) valid += s.invalid ? 0 : 1;
  img.put32(8, 1);
  img.put32(20, valid);
  img.put32(24, 28);
  for (size_t i = 0; i < sets.size(); ++i) {
    img.setRecords.push_back(b.size());
    b.append(28, '\0');
  }
  for (size_t i = 0; i < sets.size(); ++i) {
    const BuildSet &s = sets[i];
    size_t rec = img.setRecords[i];
    img.indexes.push_back(b.size());
    std::string data;
    std::vector<int32_t> offsets;
    for (const BuildMsg &m : s.msgs) {
      offsets.push_back(static_cast<int32_t>(data.size()));
      data += m.text;
      data += '\0';
    }
    for (size_t k = 0; k < s.msgs.size(); ++k) {
      size_t at = b.size();
      b.append(12, '\0');
      img.put32(at, s.msgs[k].id);
      img.put32(at + 4, offsets[k]);
      img.put32(at + 8, s.msgs[k].invalid);
    }
    img.datas.push_back(b.size());
    b += data;
    img.put32(rec, s.id);
    img.put32(rec + 4, i + 1 < sets.size() ? static_cast<int32_t>(img.setRecords[i + 1]) : 0);
    img.put32(rec + 8, static_cast<int32_t>(img.indexes[i]));
    img.put32(rec + 12, static_cast<int32_t>(img.datas[i]));
    img.put32(rec + 16, static_cast<int32_t>(data.size()));
    img.put32(rec + 20, static_cast<int32_t>(s.msgs.size()));
    img.put32(rec + 24, s.invalid);
  }
  return img;
}

}  // namespace lqs::test
