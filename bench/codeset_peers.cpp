// Adapters of this library, iconv (cached descriptors) and ICU (cached converters).
#include "bench/codeset_peers.h"

#include <iconv.h>
#include <stdio.h>

#include <unicode/ucnv.h>

#include "lqs/lqs_codeset.h"

namespace qor::bench {
namespace {

// Looks at the first byte of a 16-bit 1 in memory. The name with an explicit byte order makes
// iconv's UCS-2 bytes match the units that the other two peers read and write in place.
const char *hostUcs2() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const unsigned char *>(&probe) == 1 ? "UCS-2LE" : "UCS-2BE";
}

// ---- this library ----

Convert libTo(lqs_cs_t cs, bool ucs2) {
  if (ucs2) {
    return [cs](const std::string &in, char *out, size_t room) -> size_t {
      // Room is given in bytes but the call counts 16-bit units, so it is halved here and the
      // returned count is doubled below.
      int n = lqs_to_ucs2(cs, in.data(), static_cast<int>(in.size()),
                          reinterpret_cast<lqs_ucs2_t *>(out), static_cast<int>(room / 2));
      // Asked after each conversion: a nonzero answer turns the whole piece into kFailed, even
      // though output was written.
      return lqs_cs_take_subs(cs) ? kFailed : 2 * static_cast<size_t>(n);
    };
  }
  return [cs](const std::string &in, char *out, size_t room) -> size_t {
    int n = lqs_to_utf8(cs, in.data(), static_cast<int>(in.size()), out, static_cast<int>(room));
    return lqs_cs_take_subs(cs) ? kFailed : static_cast<size_t>(n);
  };
}

// The mirror of libTo: Unicode goes in and bytes of cs come out, so here the input length is
// halved for UCS-2 and the result is already in bytes.
Convert libFrom(lqs_cs_t cs, bool ucs2) {
  if (ucs2) {
    return [cs](const std::string &in, char *out, size_t room) -> size_t {
      int n = lqs_from_ucs2(cs, reinterpret_cast<const lqs_ucs2_t *>(in.data()),
                            static_cast<int>(in.size() / 2), out, static_cast<int>(room));
      return lqs_cs_take_subs(cs) ? kFailed : static_cast<size_t>(n);
    };
  }
  return [cs](const std::string &in, char *out, size_t room) -> size_t {
    int n = lqs_from_utf8(cs, in.data(), static_cast<int>(in.size()), out, static_cast<int>(room));
    return lqs_cs_take_subs(cs) ? kFailed : static_cast<size_t>(n);
  };
}

// ---- iconv ----

// A descriptor that stays open for the benchmark's whole run.
Convert iconvConvert(const char *to, const char *from) {
  // The returned function holds this handle by value, and copies of it share the one descriptor
  // with its conversion state. They must not run at the same time in different threads.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    fprintf(stderr, "iconv_open %s -> %s failed\n", from, to);
    // A null return becomes an empty std::function, which iconvPeer tests for.
    return nullptr;
  }
  return [cd](const std::string &in, char *out, size_t room) -> size_t {
    char *inp = const_cast<char *>(in.data()), *outp = out;
    size_t inLeft = in.size(), outLeft = room;
    // A piece that failed may have left the descriptor in the middle of a sequence or in a shifted
    // state, so every piece starts with a reset.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The second call has no input and writes the closing shift sequence that a stateful code set
    // needs. Too little room in either call also ends as kFailed.
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) {
      return kFailed;
    }
    return room - outLeft;
  };
}

// ---- ICU ----

UConverter *icuOpen(const char *name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(name, &err);
  // U_FAILURE is true for errors only, so a converter opened with a mere warning is accepted.
  if (U_FAILURE(err)) {
    fprintf(stderr, "ucnv_open %s failed: %s\n", name, u_errorName(err));
    return nullptr;
  }
  // Report bad input instead of substituting, so a difference cannot hide.
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  return cnv;
}

Convert icuBetween(UConverter *to, UConverter *from) {
  return [to, from](const std::string &in, char *out, size_t room) -> size_t {
    UErrorCode err = U_ZERO_ERROR;
    char *target = out;
    const char *source = in.data();
    // Without a pivot buffer of the caller's, ICU uses its own, which requires the flush argument
    // to be true. The reset argument clears both converters, so one pair serves piece after piece.
    ucnv_convertEx(to, from, &target, out + room, &source, in.data() + in.size(), nullptr,
                   nullptr, nullptr, nullptr, true, true, &err);
    // Output that does not fit is reported as an overflow error and becomes kFailed, not a
    // shortened result.
    return U_FAILURE(err) ? kFailed : static_cast<size_t>(target - out);
  };
}

}  // namespace

std::unique_ptr<Peer> libraryPeer(const std::string &codeSet) {
  lqs_cs_t utf8 = lqs_cs_new("UTF-8");
  lqs_cs_t cs = lqs_cs_new(codeSet.c_str());
  if (utf8 == nullptr || cs == nullptr) {
    fprintf(stderr, "lqs_cs_new %s failed (LQSDIR=%s)\n", codeSet.c_str(), lqs_get_dir());
    return nullptr;
  }
  // The order follows the fields of Peer. libTo and libFrom are named from the side of the code
  // set: UTF-8 to the code set is therefore libFrom(cs), and the way back is libTo(cs).
  return std::unique_ptr<Peer>(
      new Peer{"lqs", libTo(utf8, true), libFrom(utf8, true), libFrom(cs, false), libTo(cs, false)});
}

std::unique_ptr<Peer> iconvPeer(const std::string &codeSet) {
  // All four descriptors are tried before the check, so each direction that cannot be opened
  // prints its own message.
  std::unique_ptr<Peer> peer(new Peer{"iconv", iconvConvert(hostUcs2(), "UTF-8"),
                                      iconvConvert("UTF-8", hostUcs2()),
                                      iconvConvert(codeSet.c_str(), "UTF-8"),
                                      iconvConvert("UTF-8", codeSet.c_str())});
  if (!peer->utf8ToUcs2 || !peer->ucs2ToUtf8 || !peer->utf8ToCodeSet || !peer->codeSetToUtf8) {
    return nullptr;
  }
  return peer;
}

std::unique_ptr<Peer> icuPeer(const std::string &codeSet) {
  UConverter *utf8 = icuOpen("UTF-8");
  UConverter *cs = icuOpen(codeSet.c_str());
  if (utf8 == nullptr || cs == nullptr) {
    return nullptr;
  }
  // The two UCS-2 directions stay empty here and are filled in below, as they need only the UTF-8
  // converter and ICU's calls for UChar strings.
  std::unique_ptr<Peer> peer(new Peer{"ICU", nullptr, nullptr, icuBetween(cs, utf8),
                                      icuBetween(utf8, cs)});
  peer->utf8ToUcs2 = [utf8](const std::string &in, char *out, size_t room) -> size_t {
    UErrorCode err = U_ZERO_ERROR;
    // The capacity is in UChars, half the bytes of room. A result that fills it exactly only
    // raises a warning about the missing terminator and still counts as success.
    int32_t n = ucnv_toUChars(utf8, reinterpret_cast<UChar *>(out), static_cast<int32_t>(room / 2),
                              in.data(), static_cast<int32_t>(in.size()), &err);
    return U_FAILURE(err) ? kFailed : 2 * static_cast<size_t>(n);
  };
  peer->ucs2ToUtf8 = [utf8](const std::string &in, char *out, size_t room) -> size_t {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(utf8, out, static_cast<int32_t>(room),
                                reinterpret_cast<const UChar *>(in.data()),
                                static_cast<int32_t>(in.size() / 2), &err);
    return U_FAILURE(err) ? kFailed : static_cast<size_t>(n);
  };
  return peer;
}

}  // namespace qor::bench
