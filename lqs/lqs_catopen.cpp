// Opening catalogues through the NLSPATH template with locale variants, reading texts, closing.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lqs/lqs_cat_internal.h"
#include "lqs/lqs_limits.h"
#include "lqs/lqs_locale.h"
#include "lqs/lqs_util.h"

namespace lqs::cat {
namespace {

const char kDefaultTemplate[] = "%N.cat";

bool hasSlash(const char *s) { return std::strchr(s, '/') != nullptr || std::strchr(s, '\\') != nullptr; }

bool exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Splits the template into elements: an element ends at ';', or at ':' unless that ':' is its
// second character (a drive letter keeps its ':').
std::vector<std::string> splitTemplate(const char *pathTemplate) {
  std::vector<std::string> elements;
  std::string t = std::string(pathTemplate) + ':';
  std::string current;
  for (char c : t) {
    if (c == ';' || (c == ':' && current.size() != 1)) {
      elements.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return elements;
}

}  // namespace

std::string copy_language(const char *locale) {
  size_t n = std::strcspn(locale, "_");
  if (locale[n] == '\0') n = std::strcspn(locale, ".");
  return std::string(locale, n);
}

std::string copy_territory(const char *locale) {
  const char *u = std::strchr(locale, '_');
  if (u == nullptr) return "";
  ++u;
  return std::string(u, std::strcspn(u, "."));
}

std::string copy_codeset(const char *locale) {
  const char *dot = std::strchr(locale, '.');
  return dot == nullptr ? "" : std::string(dot + 1);
}

bool buildPath(const std::string &element, const char *name, const char *variant, std::string &path) {
  path.clear();
  for (size_t i = 0; i < element.size(); ++i) {
    char c = element[i];
    if (c != '%' || i + 1 >= element.size()) {
      path += c;
      continue;
    }
    switch (element[i + 1]) {
      case 'N':
        path += name;
        ++i;
        break;
      case 'L':
        path += variant;
        ++i;
        break;
      case 'l':
        path += copy_language(variant);
        ++i;
        break;
      case 't':
        path += copy_territory(variant);
        ++i;
        break;
      case 'c':
        path += copy_codeset(variant);
        ++i;
        break;
      default:
        path += c;  // the next character is taken as ordinary text
        break;
    }
  }
  return path.size() < LQS_CAT_PATH_SIZE;
}

bool try_path(const std::string &element, const char *name, const char *variant, std::string &path) {
  if (!buildPath(element, name, variant, path)) return false;  // too long: skipped, not cut
  return lookupCat(path.c_str()) != nullptr || exists(path.c_str());
}

lqs_catd catopen2(const char *name, int flags, const char *locale, const char *pathTemplate) {
  if (name == nullptr || *name == '\0') return nullptr;
  if (hasSlash(name)) return exists(name) ? loadCat(name, flags) : nullptr;

  // Locale variants, most specific first. A locale holding '/' could lead the search out of the
  // catalogue directories, so its variants are left out (only "C" remains).
  char canonical[LQS_CAT_LOCALE_SIZE] = "";
  char language[LQS_CAT_LOCALE_SIZE] = "";
  char two[3] = "";
  const bool safe = std::strchr(locale, '/') == nullptr;
  if (safe) {
    lqs_canonical_loc(locale, canonical, sizeof canonical);
    lqs_canonical_lang(locale, language, sizeof language);
    if (std::strcmp(language, canonical) == 0) language[0] = '\0';
    if (std::strlen(canonical) > 2) {
      two[0] = canonical[0];
      two[1] = canonical[1];
    }
  }
  const char *variants[4];
  int nvariants = 0;
  if (safe) variants[nvariants++] = canonical;  // also when empty: %L then gives nothing
  if (two[0] && !(flags & LQS_CAT_NO_LANG2) && !std::strchr(two, '/')) variants[nvariants++] = two;
  if (language[0] && !(flags & LQS_CAT_NO_LANG) && !std::strchr(language, '/')) variants[nvariants++] = language;
  if (!(flags & LQS_CAT_NO_C)) variants[nvariants++] = "C";

  std::string path;
  for (const std::string &element : splitTemplate(pathTemplate)) {
    for (int v = 0; v < nvariants; ++v) {
      if (!try_path(element, name, variants[v], path)) continue;
      // A file that does not load does not end the search: later variants and elements may hold
      // a good one.
      if (lqs_catd cat = loadCat(path.c_str(), flags)) return cat;
    }
  }
  return nullptr;
}

}  // namespace lqs::cat

using namespace lqs::cat;

lqs_catd lqs_catopen(const char *name, int flags, const char *locale) {
  char loc[LQS_CAT_LOCALE_SIZE];
  const char *chosen = locale;
  if (chosen == nullptr && (flags & LQS_CAT_ENV_LOCALE)) {
    chosen = std::getenv("LC_ALL");
    if (chosen == nullptr) chosen = std::getenv("LC_MESSAGES");
  }
  if (chosen != nullptr) {
    std::strncpy(loc, chosen, sizeof loc - 1);
    loc[sizeof loc - 1] = '\0';
  } else {
    lqs_os_lang_name(loc, sizeof loc);
  }
  const char *pathTemplate = std::getenv("NLSPATH");
  if (pathTemplate == nullptr || *pathTemplate == '\0') pathTemplate = kDefaultTemplate;
  return catopen2(name, flags, loc, pathTemplate);
}

const char *lqs_catgets(lqs_catd catalogue, int set, int message, const char *default_text, lqs_cs_t cs) {
  if (catalogue == nullptr) return default_text;
  MCMsgT *m = MCGetMsg(MCGetSet(catalogue, set), message);
  if (m == nullptr) return default_text;
  if (cs == nullptr) return m->defText;
  if (cs == utf8_cs) return m->text;
  char *slot = m->slot;
  const char *converted = lqs_u2s(cs, m->text, &slot);
  return converted != nullptr ? converted : default_text;
}

int lqs_catclose(lqs_catd catalogue) {
  if (catalogue == nullptr) return -1;
  int i = cacheIndex(catalogue);
  if (i < 0 || catCache[static_cast<size_t>(i)]->inUse == 0) return -1;
  --catCache[static_cast<size_t>(i)]->inUse;
  return 0;
}

int lqs_catclose_fully(lqs_catd catalogue) {
  if (catalogue == nullptr) return -1;
  int i = cacheIndex(catalogue);
  if (i < 0) return -1;  // not (or no longer) a handle of the cache: nothing may be touched
  if (catCache[static_cast<size_t>(i)]->inUse > 0) --catCache[static_cast<size_t>(i)]->inUse;
  for (auto &entry : catCache) {
    if (entry && entry->inUse == 0) {
      real_catclose(entry->cat);
      entry.reset();
    }
  }
  return 0;
}
