#include "signatures.h"

#include "byte_source.h"
#include "host_services.h"

namespace {

const uint32_t noNode = 0xFFFFFFFFu;

// One base file in memory; its records point into the image behind it.
struct BaseImage {
  BaseImage* next;
  uint32_t size;
  uint32_t count;
  uint8_t* image;
};

// The committed automaton. Node 0 is the root; a node's edges are sorted by
// byte in edgeBytes/edgeTargets from edgeStart on.
struct Automaton {
  uint32_t recordCount;
  BaseRecord* records;
  uint32_t* recordNext;      // next record ending at the same node
  uint32_t* virusOf;         // first record of the same name
  uint32_t* seen;            // object generation that last found the virus
  uint32_t* recordSeen;      // object generation that last found the record
  uint32_t nodeCount;
  uint32_t* fail;
  uint32_t* dictionary;      // nearest node on the fail chain with records
  uint32_t* firstRecord;
  uint32_t* edgeStart;
  uint32_t* edgeCount;
  uint8_t* edgeBytes;
  uint32_t* edgeTargets;
  uint32_t rootNext[256];
};

BaseImage* baseImages;
Automaton* automaton;
uint32_t objectGeneration;

void freeAutomaton(Automaton* a) {
  if (a == nullptr) return;
  engineFree(a->records);
  engineFree(a->recordNext);
  engineFree(a->virusOf);
  engineFree(a->seen);
  engineFree(a->recordSeen);
  engineFree(a->fail);
  engineFree(a->dictionary);
  engineFree(a->firstRecord);
  engineFree(a->edgeStart);
  engineFree(a->edgeCount);
  engineFree(a->edgeBytes);
  engineFree(a->edgeTargets);
  engineFree(a);
}

uint32_t childOf(const Automaton* a, uint32_t node, uint8_t byte) {
  uint32_t low = a->edgeStart[node];
  uint32_t high = low + a->edgeCount[node];
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (a->edgeBytes[middle] == byte) return a->edgeTargets[middle];
    if (a->edgeBytes[middle] < byte) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return noNode;
}

uint32_t hashName(const BaseRecord& r) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < r.nameLength; ++i) h = (h ^ static_cast<uint8_t>(r.name[i])) * 16777619u;
  return h;
}

bool sameName(const BaseRecord& a, const BaseRecord& b) {
  return a.nameLength == b.nameLength && sameBytes(a.name, b.name, a.nameLength);
}

// virusOf[i]: the first record with the name of record i.
bool groupNames(Automaton* a) {
  if (a->recordCount > 0x10000000u) return false;
  uint32_t slots = 16;
  while (slots < a->recordCount * 2) slots *= 2;
  uint32_t* table = static_cast<uint32_t*>(engineAllocArray(slots, 4));
  if (table == nullptr) return false;
  for (uint32_t i = 0; i < a->recordCount; ++i) {
    uint32_t slot = hashName(a->records[i]) & (slots - 1);
    // Slots hold record index + 1; 0 is free.
    while (table[slot] != 0 && !sameName(a->records[table[slot] - 1], a->records[i])) {
      slot = (slot + 1) & (slots - 1);
    }
    if (table[slot] == 0) table[slot] = i + 1;
    a->virusOf[i] = table[slot] - 1;
  }
  engineFree(table);
  return true;
}

// The trie of all patterns, with child lists, then sorted edge arrays in
// breadth-first order, then the fail and dictionary links.
bool buildAutomaton(Automaton* a, uint32_t patternBytes) {
  uint32_t capacity = patternBytes + 1;
  uint32_t* firstChild = static_cast<uint32_t*>(engineAllocArray(capacity, 4));
  uint32_t* nextSibling = static_cast<uint32_t*>(engineAllocArray(capacity, 4));
  uint8_t* nodeByte = static_cast<uint8_t*>(engineAlloc(capacity));
  uint32_t* queue = static_cast<uint32_t*>(engineAllocArray(capacity, 4));
  a->fail = static_cast<uint32_t*>(engineAllocArray(capacity, 4));
  a->dictionary = static_cast<uint32_t*>(engineAllocArray(capacity, 4));
  a->firstRecord = static_cast<uint32_t*>(engineAllocArray(capacity, 4));
  a->edgeStart = static_cast<uint32_t*>(engineAllocArray(capacity, 4));
  a->edgeCount = static_cast<uint32_t*>(engineAllocArray(capacity, 4));
  a->edgeBytes = static_cast<uint8_t*>(engineAlloc(capacity));
  a->edgeTargets = static_cast<uint32_t*>(engineAllocArray(capacity, 4));
  bool ok = firstChild != nullptr && nextSibling != nullptr && nodeByte != nullptr &&
            queue != nullptr && a->fail != nullptr && a->dictionary != nullptr &&
            a->firstRecord != nullptr && a->edgeStart != nullptr && a->edgeCount != nullptr &&
            a->edgeBytes != nullptr && a->edgeTargets != nullptr;
  if (ok) {
    a->nodeCount = 1;
    firstChild[0] = noNode;
    a->firstRecord[0] = noNode;
    for (uint32_t r = 0; r < a->recordCount; ++r) {
      const BaseRecord& record = a->records[r];
      uint32_t node = 0;
      for (uint32_t i = 0; i < record.patternLength; ++i) {
        uint32_t child = firstChild[node];
        while (child != noNode && nodeByte[child] != record.pattern[i]) child = nextSibling[child];
        if (child == noNode) {
          child = a->nodeCount++;
          nodeByte[child] = record.pattern[i];
          firstChild[child] = noNode;
          a->firstRecord[child] = noNode;
          nextSibling[child] = firstChild[node];
          firstChild[node] = child;
        }
        node = child;
      }
      a->recordNext[r] = a->firstRecord[node];
      a->firstRecord[node] = r;
    }
    // Edges in breadth-first order, each node's sorted by byte.
    uint32_t head = 0;
    uint32_t tail = 0;
    uint32_t edges = 0;
    queue[tail++] = 0;
    while (head < tail) {
      uint32_t node = queue[head++];
      a->edgeStart[node] = edges;
      for (uint32_t child = firstChild[node]; child != noNode; child = nextSibling[child]) {
        uint32_t at = edges + a->edgeCount[node]++;
        while (at > edges && a->edgeBytes[at - 1] > nodeByte[child]) {
          a->edgeBytes[at] = a->edgeBytes[at - 1];
          a->edgeTargets[at] = a->edgeTargets[at - 1];
          --at;
        }
        a->edgeBytes[at] = nodeByte[child];
        a->edgeTargets[at] = child;
        queue[tail++] = child;
      }
      edges += a->edgeCount[node];
    }
    // Fail links: a node's parent comes before it in the queue, and every
    // node on a fail chain is shallower, so its edges are already laid out.
    a->fail[0] = 0;
    a->dictionary[0] = noNode;
    for (uint32_t q = 0; q < tail; ++q) {
      uint32_t node = queue[q];
      for (uint32_t e = a->edgeStart[node]; e < a->edgeStart[node] + a->edgeCount[node]; ++e) {
        uint32_t child = a->edgeTargets[e];
        uint32_t target = 0;
        if (node != 0) {
          uint32_t f = a->fail[node];
          for (;;) {
            uint32_t next = childOf(a, f, a->edgeBytes[e]);
            if (next != noNode) {
              target = next;
              break;
            }
            if (f == 0) break;
            f = a->fail[f];
          }
        }
        a->fail[child] = target;
        a->dictionary[child] = a->firstRecord[target] != noNode ? target : a->dictionary[target];
      }
    }
    for (uint32_t byte = 0; byte < 256; ++byte) {
      uint32_t child = childOf(a, 0, static_cast<uint8_t>(byte));
      a->rootNext[byte] = child == noNode ? 0 : child;
    }
  }
  engineFree(firstChild);
  engineFree(nextSibling);
  engineFree(nodeByte);
  engineFree(queue);
  return ok;
}

void noteFinding(ObjectFindings* findings, const Finding& finding) {
  if (findings->count == findings->capacity) {
    uint32_t capacity = findings->capacity == 0 ? 8 : findings->capacity * 2;
    Finding* items = static_cast<Finding*>(engineAllocArray(capacity, sizeof(Finding)));
    if (items == nullptr) {
      findings->lost = true;
      return;
    }
    copyBytes(items, findings->items, findings->count * sizeof(Finding));
    engineFree(findings->items);
    findings->items = items;
    findings->capacity = capacity;
  }
  findings->items[findings->count++] = finding;
}

void reportRecord(const MatchState* state, uint32_t r, ObjectFindings* findings) {
  Automaton* a = automaton;
  const BaseRecord& record = a->records[r];
  uint32_t start = state->position - record.patternLength;
  if ((record.flags & baseFlagFixedOffset) != 0 && start != record.offset) return;
  if (record.kind == virusKindSuspicious && state->heuristic == 0) return;
  if (a->recordSeen[r] == objectGeneration) return;
  a->recordSeen[r] = objectGeneration;
  noteFinding(findings, Finding{r, start, state->layer});
  findings->result |= record.kind;
  uint32_t virus = a->virusOf[r];
  if (a->seen[virus] == objectGeneration) return;
  a->seen[virus] = objectGeneration;
  char name[baseMaxNameLength + 1];
  copyText(name, sizeof name, record.name, record.nameLength);
  hostReportVirus(name, record.kind);
}

}  // namespace

int32_t loadBaseFile(const char* path) {
  int32_t handle = hostOpen(path, hostOpenRead);
  if (handle == -1) return -1;
  int32_t length = hostLength(handle);
  BaseImage* base = nullptr;
  if (length >= 0 && static_cast<uint32_t>(length) <= baseMaxFileSize) {
    base = static_cast<BaseImage*>(engineAlloc(sizeof(BaseImage)));
  }
  int32_t count = -1;
  if (base != nullptr) {
    base->size = static_cast<uint32_t>(length);
    base->image = static_cast<uint8_t*>(engineAlloc(base->size));
    ByteSource source;
    borrowMemorySource(&source, nullptr, 0);
    source.handle = handle;
    source.length = base->size;
    if (base->image != nullptr &&
        readSource(&source, 0, base->image, base->size) == static_cast<int32_t>(base->size)) {
      count = checkBaseImage(base->image, base->size);
    }
  }
  hostClose(handle);
  if (count == -1) {
    if (base != nullptr) engineFree(base->image);
    engineFree(base);
    return -1;
  }
  base->count = static_cast<uint32_t>(count);
  base->next = baseImages;
  baseImages = base;
  return count;
}

int32_t commitBases() {
  uint32_t records = 0;
  uint32_t patternBytes = 0;
  for (BaseImage* b = baseImages; b != nullptr; b = b->next) {
    records += b->count;
    uint32_t offset = baseHeaderSize;
    for (uint32_t i = 0; i < b->count; ++i) {
      BaseRecord record;
      readBaseRecord(b->image, &offset, &record);
      patternBytes += record.patternLength;
    }
  }
  if (records > 0x7FFFFFFFu) return -1;
  Automaton* a = static_cast<Automaton*>(engineAlloc(sizeof(Automaton)));
  if (a == nullptr) return -1;
  a->recordCount = records;
  a->records = static_cast<BaseRecord*>(engineAllocArray(records, sizeof(BaseRecord)));
  a->recordNext = static_cast<uint32_t*>(engineAllocArray(records, 4));
  a->virusOf = static_cast<uint32_t*>(engineAllocArray(records, 4));
  a->seen = static_cast<uint32_t*>(engineAllocArray(records, 4));
  a->recordSeen = static_cast<uint32_t*>(engineAllocArray(records, 4));
  if (a->records == nullptr || a->recordNext == nullptr || a->virusOf == nullptr ||
      a->seen == nullptr || a->recordSeen == nullptr) {
    freeAutomaton(a);
    return -1;
  }
  // Records in load order: the list holds the last loaded base first.
  uint32_t r = records;
  for (BaseImage* b = baseImages; b != nullptr; b = b->next) {
    r -= b->count;
    uint32_t offset = baseHeaderSize;
    for (uint32_t i = 0; i < b->count; ++i) readBaseRecord(b->image, &offset, &a->records[r + i]);
  }
  if (!groupNames(a) || !buildAutomaton(a, patternBytes)) {
    freeAutomaton(a);
    return -1;
  }
  freeAutomaton(automaton);
  automaton = a;
  return static_cast<int32_t>(records);
}

void unloadBases() {
  freeAutomaton(automaton);
  automaton = nullptr;
  while (baseImages != nullptr) {
    BaseImage* next = baseImages->next;
    engineFree(baseImages->image);
    engineFree(baseImages);
    baseImages = next;
  }
}

void beginObject(ObjectFindings* findings) {
  findings->items = nullptr;
  findings->count = 0;
  findings->capacity = 0;
  findings->lost = false;
  findings->result = 0;
  // Generation 0 is what fresh marks hold; it never names an object.
  if (++objectGeneration == 0) {
    if (automaton != nullptr) {
      fillBytes(automaton->seen, 0, automaton->recordCount * 4);
      fillBytes(automaton->recordSeen, 0, automaton->recordCount * 4);
    }
    objectGeneration = 1;
  }
}

void releaseFindings(ObjectFindings* findings) {
  engineFree(findings->items);
  findings->items = nullptr;
  findings->count = 0;
  findings->capacity = 0;
}

void initMatchState(MatchState* state, uint32_t heuristic, uint32_t layer) {
  state->node = 0;
  state->position = 0;
  state->layer = layer;
  state->heuristic = heuristic;
}

void matchBytes(MatchState* state, const uint8_t* data, uint32_t length,
                ObjectFindings* findings) {
  const Automaton* a = automaton;
  if (a == nullptr || a->recordCount == 0) return;
  // Offsets are 32-bit words: nothing past 4 GB is looked at.
  if (length > 0xFFFFFFFFu - state->position) length = 0xFFFFFFFFu - state->position;
  uint32_t node = state->node;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t byte = data[i];
    uint32_t next = noNode;
    while (node != 0 && (next = childOf(a, node, byte)) == noNode) node = a->fail[node];
    node = node == 0 ? a->rootNext[byte] : next;
    state->position++;
    uint32_t out = a->firstRecord[node] != noNode ? node : a->dictionary[node];
    while (out != noNode) {
      for (uint32_t r = a->firstRecord[out]; r != noNode; r = a->recordNext[r]) {
        reportRecord(state, r, findings);
      }
      out = a->dictionary[out];
    }
  }
  state->node = node;
}

const BaseRecord* findingRecord(const Finding& finding) {
  return &automaton->records[finding.record];
}
