// lqs_codeset_bench: converts one deterministic UTF-8 corpus with this library, the C library's
// iconv and ICU, checks that all three write the same bytes, and prints MB/s and the ratios.
//   lqs_codeset_bench [--size BYTES[K|M]] [--reps N] [--codeset-dir DIR]
// Defaults: 16M, best of 5 passes, the tables of the build tree.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/codeset_corpus.h"
#include "bench/codeset_peers.h"
#include "lqs/lqs_codeset.h"

namespace qor::bench {
namespace {

const size_t kChunk = 64 * 1024;
const size_t kShortString = 48;

struct Options {
  size_t size = 16 * 1024 * 1024;
  int reps = 5;
  std::string codesetDir = QOR_CODESET_DIR;
};

// The same code set under the names of the three implementations.
struct CodeSetNames {
  const char *lqs, *iconv, *icu;
};
const CodeSetNames kCodeSets[] = {{"CP1252", "CP1252", "windows-1252"},
                                  {"SHIFT_JIS", "SHIFT_JIS", "Shift_JIS"},
                                  {"IBM930", "IBM930", "ibm-930"},
                                  {"GB18030", "GB18030", "gb18030"}};

using Pieces = std::vector<std::string>;

// The monotonic clock does not jump when the system time is set. Its absolute value means nothing
// here; only differences between two calls are used.
double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

size_t totalBytes(const Pieces &pieces) {
  size_t n = 0;
  for (const std::string &p : pieces) n += p.size();
  return n;
}

// Converts every piece; the concatenated output, or false at the first failure.
bool convertAll(const Convert &convert, const Pieces &in, std::string &out) {
  std::vector<char> buffer;
  out.clear();
  for (const std::string &piece : in) {
    // Four output bytes per input byte plus 16 spare: a 48-byte piece gets 208 bytes. bestTime
    // sizes its buffer by the same rule.
    buffer.resize(4 * piece.size() + 16);
    size_t n = convert(piece, buffer.data(), buffer.size());
    if (n == kFailed) return false;
    out.append(buffer.data(), n);
  }
  return true;
}

// Best time of `reps` passes over all pieces, in seconds.
double bestTime(const Convert &convert, const Pieces &in, int reps) {
  // One buffer, large enough for the longest piece, is allocated before the clock starts, so the
  // timed loop measures conversion without allocation.
  size_t largest = 0;
  for (const std::string &p : in) largest = p.size() > largest ? p.size() : largest;
  std::vector<char> buffer(4 * largest + 16);
  // A starting value above any real pass. It would be returned unchanged for zero passes, which is
  // why main raises reps to at least 1. The fastest pass is kept because outside disturbance can
  // only add time.
  double best = 1e30;
  for (int r = 0; r < reps; r++) {
    double start = now();
    for (const std::string &piece : in) convert(piece, buffer.data(), buffer.size());
    double elapsed = now() - start;
    best = elapsed < best ? elapsed : best;
  }
  return best;
}

// The order of the peers matters: runRow compares the others with entry 0 and prints entries 0, 1
// and 2 under the library, iconv and ICU columns.
struct Row {
  std::string title;
  Pieces input;
  std::vector<std::pair<std::string, Convert>> peers;  // this library first
};

// Runs a row: checks that every peer writes the same bytes, then times each. False on a
// difference.
bool runRow(const Row &row, int reps) {
  std::vector<std::string> outputs(row.peers.size());
  bool same = true;
  // A failure or difference is reported but does not end the row; the remaining peers are still
  // checked and all of them are timed.
  for (size_t i = 0; i < row.peers.size(); i++) {
    if (!convertAll(row.peers[i].second, row.input, outputs[i])) {
      fprintf(stderr, "%s: %s reports bad input\n", row.title.c_str(), row.peers[i].first.c_str());
      same = false;
    } else if (i > 0 && outputs[i] != outputs[0]) {
      // The scan stops at the end of the shorter output, so when one output is a prefix of the
      // other, the reported offset is the shorter length: 3 for "abc" against "abcd".
      size_t at = 0;
      while (at < outputs[0].size() && at < outputs[i].size() && outputs[0][at] == outputs[i][at]) at++;
      fprintf(stderr, "%s: %s and %s differ from output byte %zu on\n", row.title.c_str(),
              row.peers[0].first.c_str(), row.peers[i].first.c_str(), at);
      same = false;
    }
  }
  // The rate counts source bytes, so it does not depend on how much output a conversion produces.
  // An input of 16777216 bytes is 16.78 MB; converted in 0.01 s, it gives about 1678 MB/s.
  double mb = totalBytes(row.input) / 1e6;
  std::vector<double> rate;
  for (const auto &peer : row.peers) rate.push_back(mb / bestTime(peer.second, row.input, reps));
  printf("%-32s %10.1f %10.1f %10.1f %9.2fx %9.2fx%s\n", row.title.c_str(), rate[0], rate[1],
         rate[2], rate[0] / rate[1], rate[0] / rate[2], same ? "" : "  OUTPUT DIFFERS");
  return same;
}

// The corpus with every character that the three implementations do not all convert alike
// (and back) replaced by '?': the valid input of this code set.
std::string validFor(const std::string &corpus, const std::vector<const Peer *> &peers,
                     size_t *replaced) {
  // Remembers the result for each distinct character, so a character that recurs in the corpus
  // goes through the three converters only once.
  std::map<std::string, bool> verdict;
  std::string out;
  *replaced = 0;
  for (size_t at = 0; at < corpus.size();) {
    size_t len = 1;
    unsigned char lead = static_cast<unsigned char>(corpus[at]);
    // The lead byte gives the length of the sequence: 0x41 is 1 byte, 0xC3 is 2, 0xE4 is 3 and
    // 0xF0 is 4. This relies on the corpus being well-formed and on the position always being at
    // the start of a character.
    len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::string ch = corpus.substr(at, len);
    at += len;
    auto found = verdict.find(ch);
    if (found == verdict.end()) {
      bool ok = true;
      std::string first, back;
      for (const Peer *peer : peers) {
        std::string bytes;
        // Each peer must encode the character, decode its own bytes back to the same character,
        // and produce the same bytes as the first peer, whose result the comma expression stores.
        // Once ok is false, the remaining conversions are skipped.
        ok = ok && convertAll(peer->utf8ToCodeSet, {ch}, bytes) &&
             convertAll(peer->codeSetToUtf8, {bytes}, back) && back == ch &&
             (peer == peers[0] ? (first = bytes, true) : bytes == first);
      }
      found = verdict.emplace(ch, ok).first;
    }
    if (found->second) {
      out += ch;
    } else {
      // One byte stands in for the whole sequence, so the result can be shorter than the corpus; a
      // three-byte character shrinks to one byte.
      out.push_back('?');
      ++*replaced;
    }
  }
  return out;
}

// The suffix multiplies by powers of 1024: "64K" gives 65536 and "16M" gives 16777216. Text
// without leading digits gives 0, and any other suffix is ignored.
size_t parseSize(const char *text) {
  char *end;
  size_t n = strtoull(text, &end, 10);
  if (*end == 'K' || *end == 'k') n *= 1024;
  if (*end == 'M' || *end == 'm') n *= 1024 * 1024;
  return n;
}

int run(const Options &options) {
  lqs_set_dir(options.codesetDir.c_str());
  lqs_init();
  std::string corpus = makeCorpus(options.size);
  printf("corpus: %zu bytes of UTF-8 (Latin and CJK), best of %d passes, MB = 10^6 source bytes\n",
         corpus.size(), options.reps);
  printf("%-32s %10s %10s %10s %10s %10s\n", "conversion", "lqs MB/s", "iconv MB/s", "ICU MB/s",
         "lqs/iconv", "lqs/ICU");
  bool allSame = true;
  for (size_t c = 0; c < sizeof kCodeSets / sizeof kCodeSets[0]; c++) {
    const CodeSetNames &names = kCodeSets[c];
    std::unique_ptr<Peer> lib = libraryPeer(names.lqs), ic = iconvPeer(names.iconv),
                          icu = icuPeer(names.icu);
    // Without all three implementations there is nothing to compare. Status 2 keeps this apart
    // from 1, which means that outputs differed.
    if (!lib || !ic || !icu) return 2;
    std::vector<const Peer *> peers = {lib.get(), ic.get(), icu.get()};
    // The member pointer picks the same conversion from each peer, so one helper builds the rows
    // for all directions and keeps the order of peers.
    auto rowOf = [&](const std::string &title, const Pieces &input, Convert Peer::*direction) {
      Row row{title, input, {}};
      for (const Peer *p : peers) row.peers.emplace_back(p->name, p->*direction);
      return row;
    };
    // UTF-8 and UCS-2 do not involve the code set, so these rows run only once, with the peers of
    // the first set.
    if (c == 0) {
      for (size_t size : {kChunk, kShortString}) {
        std::string label = size == kChunk ? " (64 KiB)" : " (48 B)";
        Pieces utf8 = splitUtf8(corpus, size), ucs2;
        for (const std::string &piece : utf8) {
          std::string units;
          // One peer prepares the UCS-2 input for everyone, so all three decode identical bytes,
          // split at the same characters.
          convertAll(ic->utf8ToUcs2, {piece}, units);
          ucs2.push_back(units);
        }
        // Unlike a short-circuiting &&, &= still runs the row after an earlier one has failed.
        allSame &= runRow(rowOf("UTF-8 -> UCS-2" + label, utf8, &Peer::utf8ToUcs2), options.reps);
        allSame &= runRow(rowOf("UCS-2 -> UTF-8" + label, ucs2, &Peer::ucs2ToUtf8), options.reps);
      }
    }
    size_t replaced;
    // validFor sets replaced here, before the suffix and the footnote below read it.
    Pieces utf8 = splitUtf8(validFor(corpus, peers, &replaced), kChunk), encoded;
    for (const std::string &piece : utf8) {
      std::string bytes;
      convertAll(ic->utf8ToCodeSet, {piece}, bytes);
      encoded.push_back(bytes);
    }
    std::string suffix = replaced ? " *" : "";
    allSame &= runRow(rowOf(std::string("UTF-8 -> ") + names.lqs + suffix, utf8,
                            &Peer::utf8ToCodeSet), options.reps);
    allSame &= runRow(rowOf(std::string(names.lqs) + " -> UTF-8" + suffix, encoded,
                            &Peer::codeSetToUtf8), options.reps);
    if (replaced) {
      printf("  * %zu characters %s cannot hold, or the three convert differently, are '?'\n",
             replaced, names.lqs);
    }
  }
  return allSame ? 0 : 1;
}

}  // namespace
}  // namespace qor::bench

int main(int argc, char **argv) {
  qor::bench::Options options;
  for (int i = 1; i < argc; i++) {
    // An option that lacks its value fails the i + 1 test and ends up in the usage branch, as an
    // unknown option does.
    if (!strcmp(argv[i], "--size") && i + 1 < argc) {
      options.size = qor::bench::parseSize(argv[++i]);
    } else if (!strcmp(argv[i], "--reps") && i + 1 < argc) {
      options.reps = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--codeset-dir") && i + 1 < argc) {
      options.codesetDir = argv[++i];
    } else {
      fprintf(stderr, "usage: %s [--size BYTES[K|M]] [--reps N] [--codeset-dir DIR]\n", argv[0]);
      return 2;
    }
  }
  if (options.reps < 1) options.reps = 1;
  return qor::bench::run(options);
}
