// Hash table of fixed-size payloads under unsigned 64-bit keys, with its slots in a pool.
#include <stdlib.h>
#include <string.h>

#include <new>

#include "agent/common/utility/utility_limits.h"
#include "agent/common/utility/zyl_containers.h"

// Stores entries as a slot header with the payload right behind it, both in one arena element, and
// chains the slots of a bucket through next. Callers see payload addresses only. Adding to a
// single-entry table, finding and deleting go through findLink, whereas findHtNextElement walks
// the arena and so ignores keys and buckets. Buckets point into the arena, so the two must be
// changed together, along with count.
struct HashSlot {
  uint64_t key;
  HashSlot *next;
  // the payload follows
};

namespace {

unsigned char *payloadOf(HashSlot *slot) { return reinterpret_cast<unsigned char *>(slot + 1); }

HashSlot **bucketOf(HashTable *table, uint64_t key) {
  // Different keys share a bucket, for example 13 and 23 with 10 buckets, so a search must still
  // compare the stored key. initHashTable refuses a bucket count of 0, which keeps this division
  // valid.
  return &table->buckets[key % static_cast<uint64_t>(table->nBuckets)];
}

bool matches(HashTable *table, HashSlot *slot, void *value, HtMatch match) {
  // The callback gets the stored payload first and the sought value second; nonzero means a match.
  // Without a callback the raw bytes are compared, padding included.
  if (match != nullptr) return match(payloadOf(slot), value) != 0;
  return memcmp(payloadOf(slot), value, static_cast<size_t>(table->elemSize)) == 0;
}

// The link that points at the first slot of the key matching value (any slot of the key for a
// NULL value), or NULL.
HashSlot **findLink(HashTable *table, uint64_t key, void *value, HtMatch match) {
  // Walking the links instead of the slots lets a deletion overwrite the returned link, whether it
  // is the bucket head or some slot's next.
  for (HashSlot **link = bucketOf(table, key); *link != nullptr; link = &(*link)->next) {
    HashSlot *slot = *link;
    if (slot->key == key && (value == nullptr || matches(table, slot, value, match))) return link;
  }
  return nullptr;
}

}  // namespace

HashTable *initHashTable(int elemSize, int nBuckets, int multi) {
  if (elemSize < 0 || nBuckets <= 0) return nullptr;
  HashTable *table = new (std::nothrow) HashTable;
  if (table == nullptr) return nullptr;
  // One arena element holds header and payload: with a 16-byte header and an elemSize of 8, 24
  // bytes.
  table->arena = initArena(static_cast<int>(sizeof(HashSlot)) + elemSize, kHashSlotsPerBlock);
  table->buckets = static_cast<HashSlot **>(calloc(static_cast<size_t>(nBuckets), sizeof(HashSlot *)));
  if (table->arena == nullptr || table->buckets == nullptr) {
    deleteArena(table->arena);
    free(table->buckets);
    delete table;
    return nullptr;
  }
  table->elemSize = elemSize;
  table->nBuckets = nBuckets;
  table->multi = multi;
  table->count = 0;
  return table;
}

void *addHtElement(HashTable *table, uint64_t key) {
  if (table == nullptr) return nullptr;
  // In a table without multi, a key already present gives back its existing payload unchanged, so
  // the caller cannot tell it from a new one. A new payload is not filled here; the caller must
  // write it.
  if (!table->multi) {
    HashSlot **link = findLink(table, key, nullptr, nullptr);
    if (link != nullptr) return payloadOf(*link);
  }
  HashSlot *slot = static_cast<HashSlot *>(newArenaElement(table->arena));
  if (slot == nullptr) return nullptr;
  HashSlot **bucket = bucketOf(table, key);
  slot->key = key;
  // New slots go to the front, so among entries of one key a search meets the newest first.
  slot->next = *bucket;
  *bucket = slot;
  ++table->count;
  return payloadOf(slot);
}

void *findHtElement(HashTable *table, uint64_t key, void *value, HtMatch match) {
  if (table == nullptr) return nullptr;
  HashSlot **link = findLink(table, key, value, match);
  return link != nullptr ? payloadOf(*link) : nullptr;
}

void *deleteHtElement(HashTable *table, uint64_t key, void *value, HtMatch match) {
  if (table == nullptr) return nullptr;
  // With multi a key may have several entries, so a value is required to choose one. Without it
  // the key alone decides and the value passed is ignored.
  if (table->multi && value == nullptr) return nullptr;
  HashSlot **link = findLink(table, key, table->multi ? value : nullptr, match);
  if (link == nullptr) return nullptr;
  HashSlot *slot = *link;
  *link = slot->next;
  // The slot is unlinked before it goes back to the arena, so no chain leads to it. The address
  // returned lies in that released slot, so use it only as a sign that an entry was removed.
  deleteArenaElement(table->arena, slot);
  --table->count;
  return payloadOf(slot);
}

void *findHtNextElement(HashTable *table, int restart) {
  if (table == nullptr) return nullptr;
  void *slot = findArenaNextActiveElement(table->arena, restart);
  return slot != nullptr ? payloadOf(static_cast<HashSlot *>(slot)) : nullptr;
}

int getHtElementsNum(HashTable *table) { return table != nullptr ? table->count : 0; }

int resetHashTable(HashTable *table) {
  if (table == nullptr) return 0;
  // The bucket heads must be cleared together with the arena, or they would still lead to released
  // slots. The table keeps its sizes and can be filled again.
  memset(table->buckets, 0, static_cast<size_t>(table->nBuckets) * sizeof(HashSlot *));
  table->count = 0;
  return cleanArenaSpace(table->arena);
}

void deleteHashTable(HashTable *table) {
  if (table == nullptr) return;
  deleteArena(table->arena);
  free(table->buckets);
  delete table;
}
