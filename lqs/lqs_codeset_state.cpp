// Process-wide state of the library: start and end, the default and OS-locale handles, and the
// life of code-set handles.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>

#include "lqs/lqs_codeset.h"
#include "lqs/lqs_codeset_internal.h"
#include "lqs/lqs_table_format.h"

// Start-up is lazy: a NULL handle reaches lqs_cs_resolve, which calls lqs_init on first use, and
// that fills def_cs and os_loc_cs from the environment and the locale. Both slots fall back to
// os_cs when their handle is freed or the library ends. What lqs_init loaded is also noted in
// own_def and own_os_loc, so that lqs_uninit frees those handles and leaves the callers' own
// alone.
std::atomic<int> lqs_initialized{0};
lqs_cs_handle utf8_uc_ch_t = {nullptr, LQS_CS_UTF8, "UTF8", {0}, 0, 0, 0, 0, nullptr};
lqs_cs_handle os_uc_ch_t = {nullptr, LQS_CS_PASS, "OS", {0}, 0, 0, 0, 0, nullptr};
lqs_cs_t const utf8_cs = &utf8_uc_ch_t;
lqs_cs_t const os_cs = &os_uc_ch_t;
std::atomic<lqs_cs_t> def_cs{&os_uc_ch_t};
std::atomic<lqs_cs_t> os_loc_cs{&os_uc_ch_t};
const char lqs_version[LQS_VERSION_SIZE] = "LQS Version 2.3";

namespace {

// Serialises start and end. Recursive: loading a table during start-up converts alias text
// with the default handle, which asks for the library on the same thread.
std::recursive_mutex start_mutex;
// Set once start-up has finished; other threads wait for it rather than see a half-made state.
std::atomic<bool> start_done{false};
// The handles that lqs_init created, which lqs_uninit frees unless their owner freed them.
std::atomic<lqs_cs_t> own_def{nullptr};
std::atomic<lqs_cs_t> own_os_loc{nullptr};

// The built-ins are static objects, so they must never reach delete or be recorded as owned.
bool is_builtin(lqs_cs_t h) { return h == &utf8_uc_ch_t || h == &os_uc_ch_t; }

// Replaces `expected` by `replacement` in slot, when slot still holds it.
void clear_if(std::atomic<lqs_cs_t> &slot, lqs_cs_t expected, lqs_cs_t replacement) {
  // On failure the exchange overwrites expected, which is harmless because it is this function's
  // own copy.
  slot.compare_exchange_strong(expected, replacement);
}

void take_ownership(std::atomic<lqs_cs_t> &slot, lqs_cs_t h) {
  if (!is_builtin(h)) slot.store(h);
}

}  // namespace

int lqs_init(void) {
  if (start_done.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::recursive_mutex> lock(start_mutex);
  if (lqs_initialized.load()) return 0;  // finished meanwhile, or running on this thread
  // Set before any loading, so that a nested lqs_init on this thread returns at once instead of
  // starting over.
  lqs_initialized.store(1);
  // Must come before the handles are looked up, since the name "OS" is resolved through the
  // locale's code set.
  lqs::detail::platform_adopt_locale();

  const char *env = getenv("LQS_CODESET");
  // An empty variable counts as unset. A value that looks like a path is refused and gives NULL,
  // which leads to "DEFAULT" below.
  lqs_cs_t h = lqs_cs_new_by_name((env != nullptr && env[0] != '\0') ? env : "OS");
  if (h == nullptr) h = lqs_cs_new("DEFAULT");
  // If both lookups failed, def_cs keeps the pass-through handle it already holds.
  if (h != nullptr) {
    def_cs.store(h);
    take_ownership(own_def, h);
  }

  char os_name[LQS_NAME_WORK_SIZE];
  lqs_os_cs_name(os_name, sizeof os_name);
  // This is a separate handle even when it names the same code set as the default, unless both are
  // the built-in UTF-8 one, so each can be freed independently.
  h = lqs_cs_new(os_name);
  if (h == nullptr) h = lqs_cs_new("OSDEFAULT");
  if (h != nullptr) {
    os_loc_cs.store(h);
    take_ownership(own_os_loc, h);
  }
  // Published last: a thread that sees true through an acquire load also sees both slots filled.
  start_done.store(true, std::memory_order_release);
  return 0;
}

int lqs_uninit(void) {
  std::lock_guard<std::recursive_mutex> lock(start_mutex);
  if (!lqs_initialized.load()) return 0;
  // Cleared first, so a thread resolving NULL from here on goes to lqs_init and waits for the
  // mutex.
  start_done.store(false);
  lqs_initialized.store(0);
  // Handles made default by the caller stay the caller's; only the library's own are freed.
  def_cs.store(os_cs);
  os_loc_cs.store(os_cs);
  // The slot is NULL if the handle was a built-in or has already been freed, and lqs_cs_free
  // ignores NULL.
  lqs_cs_free(own_def.exchange(nullptr));
  lqs_cs_free(own_os_loc.exchange(nullptr));
  return 0;
}

lqs_cs_t lqs_cs_resolve(lqs_cs_t handle) {
  if (handle != nullptr) return handle;
  // During start-up the loading thread passes through here too and gets the default as it stands,
  // while other threads block until start-up is done.
  if (!start_done.load(std::memory_order_acquire)) lqs_init();
  return def_cs.load(std::memory_order_acquire);
}

lqs_cs_t lqs_get_os_loc_cs(void) { return os_loc_cs.load(std::memory_order_acquire); }

uint16_t lqs_cs_take_subs(lqs_cs_t handle) {
  // Reading and clearing are one atomic step, so a substitution counted meanwhile by another
  // thread is not lost.
  return lqs_cs_resolve(handle)->subs.exchange(0);
}

namespace lqs::detail {

lqs_cs_t handle_from_image(unsigned char *image, int32_t size) {
  lqs_table_ref *ref = table_ref_new(image, size);
  lqs_cs_handle *h =
      ref ? new (std::nothrow) lqs_cs_handle{nullptr, 0, "", {0}, 0, 0, 0, 0, nullptr} : nullptr;
  if (h == nullptr) {
    // Once the shared record exists it owns the image, so releasing it is enough; before that the
    // image must be freed directly.
    if (ref != nullptr) {
      table_ref_release(ref);
    } else {
      free(image);
    }
    return nullptr;
  }
  h->ref = ref;
  h->table = ref->data;
  h->table_size = ref->size;
  h->kind = ref->kind;
  // The name field's length in the image depends on the kind. The copy stops at the first NUL or
  // at name_max - 1 characters.
  const size_t name_max = (h->kind == LQS_CS_GB18030) ? LQS_TBL_GB_NAME_SIZE : LQS_CS_NAME_SIZE;
  const char *stored = reinterpret_cast<const char *>(image + LQS_TBL_NAME);
  const size_t n = strnlen(stored, name_max - 1);
  memcpy(h->name, stored, n);
  h->name[n] = '\0';
  return h;
}

}  // namespace lqs::detail

lqs_cs_t lqs_cs_new(const char *name) {
  if (name == nullptr) return nullptr;
  char table_name[LQS_NAME_WORK_SIZE];
  const char *search = name;
  if (strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr) {
    lqs::detail::normalise_name(name, table_name, sizeof table_name);
    // Tested after normalisation, so "utf-8" and "UTF8" both give the shared built-in without a
    // table search. A path is not compared.
    if (strcmp(table_name, "UTF8") == 0) return utf8_cs;
    search = table_name;
  }
  if (strcmp(search, "INTERNAL37") == 0)
    return new (std::nothrow) lqs_cs_handle{nullptr, LQS_CS_PASS, "", {0}, 0, 0, 0, 0, nullptr};
  int32_t size = 0;
  unsigned char *image = lqs::detail::find_table(search, &size);
  return image ? lqs::detail::handle_from_image(image, size) : nullptr;
}

lqs_cs_t lqs_cs_new_by_name(const char *name) {
  if (name == nullptr || !lqs::detail::name_is_plain(name)) return nullptr;
  return lqs_cs_new(name);
}

int lqs_cs_free(lqs_cs_t handle) {
  if (handle == nullptr || is_builtin(handle)) return 0;
  // All four slots are cleared before the delete, so none keeps a dangling pointer and lqs_uninit
  // cannot free the handle a second time.
  clear_if(def_cs, handle, os_cs);
  clear_if(os_loc_cs, handle, os_cs);
  clear_if(own_def, handle, nullptr);
  clear_if(own_os_loc, handle, nullptr);
  // Handles without a table, such as "INTERNAL37" or a duplicate of a built-in, have no record to
  // release.
  if (handle->ref != nullptr) lqs::detail::table_ref_release(handle->ref);
  delete handle;
  return 0;
}

lqs_cs_t lqs_dup_handle(lqs_cs_t handle) {
  lqs_cs_t src = lqs_cs_resolve(handle);
  lqs_cs_handle *h = new (std::nothrow) lqs_cs_handle{src->table, src->kind, "", {0}, 1, 0, 0,
                                                      src->table_size, src->ref};
  if (h == nullptr) return nullptr;
  memcpy(h->name, src->name, sizeof h->name);
  // The extra reference keeps the table alive whichever handle is freed first.
  if (h->ref != nullptr) lqs::detail::table_ref_retain(h->ref);
  return h;
}

const unsigned char *lqs_cs_table(lqs_cs_t handle, int *size) {
  lqs_cs_t h = lqs_cs_resolve(handle);
  if (size != nullptr) *size = h->table ? h->table_size : 0;
  return h->table;
}

int lqs_set_def_cs(lqs_cs_t handle) {
  // Start-up must run first; otherwise a later lqs_init would overwrite the caller's choice.
  lqs_init();
  def_cs.store(handle != nullptr ? handle : os_cs, std::memory_order_release);
  return 0;
}

lqs_cs_t lqs_get_def_cs(void) {
  lqs_init();
  return def_cs.load(std::memory_order_acquire);
}

const char *lqs_get_cs_name(lqs_cs_t handle) { return lqs_cs_resolve(handle)->name; }
