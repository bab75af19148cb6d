/*
 * Two test formats: a container whose own words dictate the answers it gives, and a packed file
 * whose body is XORed with one key. For a container, newTestContainerFormat takes type and kind
 * name from the head, open reads the entry count, and next steps through the entries. next leaves
 * the data range and scan answer of its entry in members that extract and entryAnswer read, so
 * both must follow the next call they belong to. Data of both formats leaves through copyToSink.
 * Trigger words in the header make the engine hang, crash or walk an endless list.
 */
#include "test_formats.h"

#include "byte_order.h"
#include "host_services.h"

namespace {

const uint32_t copyPiece = 2048;

bool hasMagic(const uint8_t* head, uint32_t length, const char* magic) {
  return length >= 4 && sameBytes(head, magic, 4);
}

// Copies length bytes from offset into the sink, each XORed with key.
ScanResult copyToSink(ByteSource* source, uint32_t offset, uint32_t length, uint8_t key,
                      ExtractSink* sink) {
  uint8_t piece[copyPiece];
  // A length of 5000 goes out as pieces of 2048, 2048 and 904. A sink that has stopped ends the
  // copy with 0, not with an error.
  while (length != 0 && !sink->stopped) {
    uint32_t want = length < copyPiece ? length : copyPiece;
    if (readSource(source, offset, piece, want) != static_cast<int32_t>(want)) {
      return scanReadError;
    }
    // Key 0 leaves the bytes as they are, which is how container entries are copied.
    for (uint32_t i = 0; i < want; ++i) piece[i] ^= key;
    ScanResult bits = sinkWrite(sink, piece, want);
    if (bits != 0) return bits;
    offset += want;
    length -= want;
  }
  return 0;
}

class TestContainerFormat : public ContainerFormat {
 public:
  uint32_t typeCode() const override { return type_; }
  const char* kindName() const override { return kind_; }

  ScanResult open(ByteSource* source) override {
    uint8_t header[testContainerHeaderSize];
    if (readSource(source, 0, header, sizeof header) != static_cast<int32_t>(sizeof header)) {
      return scanDecompressionError;
    }
    count_ = readLe32(header + 12);
    next_ = testContainerHeaderSize;
    const uint32_t answer = readLe32(header + 8);
    endless_ = answer == testTriggerEndless && count_ != 0;
    return endless_ ? 0 : answer;
  }

  bool endless() const override { return endless_; }

  int32_t next(ByteSource* source, ContainerEntry* entry) override {
    // The rewind comes before the end test, so an endless list goes from its last entry straight
    // to its first and never answers nextEntryNoMore here.
    if (index_ == count_ && endless_) {
      index_ = 0;
      next_ = testContainerHeaderSize;
    }
    if (index_ == count_) return nextEntryNoMore;
    uint8_t words[20];
    if (readSource(source, next_, words, sizeof words) != static_cast<int32_t>(sizeof words)) {
      return damagedList();
    }
    uint32_t nameLength = readLe32(words + 16);
    uint32_t at = next_ + sizeof words;
    uint8_t length[4];
    // The length is checked before the name is read into the entry; >= keeps one byte free for the
    // terminator.
    if (nameLength >= sizeof entry->name ||
        readSource(source, at, entry->name, nameLength) != static_cast<int32_t>(nameLength) ||
        readSource(source, at + nameLength, length, 4) != 4) {
      return damagedList();
    }
    entry->name[nameLength] = '\0';
    // With a 5-byte name and 10 data bytes, an entry at offset p has its name at p + 20, its data
    // length at p + 25, its data at p + 29 and the next entry at p + 39.
    dataOffset_ = at + nameLength + 4;
    dataLength_ = readLe32(length);
    // Compared with what remains because dataOffset_ + dataLength_ could wrap for a huge length.
    if (dataLength_ > source->length - dataOffset_) return damagedList();
    next_ = dataOffset_ + dataLength_;
    ++index_;
    scanAnswer_ = readLe32(words + 4);
    entry->unpackedSize = readLe32(words + 8);
    entry->packedSize = readLe32(words + 12);
    return static_cast<int32_t>(readLe32(words));
  }

  ScanResult extract(ByteSource* source, ExtractSink* sink) override {
    return copyToSink(source, dataOffset_, dataLength_, 0, sink);
  }

  ScanResult entryAnswer() const override { return scanAnswer_; }

  void close() override {}

  // Type and kind name from the header, taken when it is recognised.
  void setHead(const uint8_t* head) {
    type_ = readLe32(head + 4);
    copyText(kind_, sizeof kind_, reinterpret_cast<const char*>(head + 16), 16);
  }

 private:
  // An entry that cannot be read leaves no place to go on from: the list
  // ends with its error, also for the endless trigger.
  int32_t damagedList() {
    index_ = count_;
    // Left set, this would let the following call rewind to the first entry.
    endless_ = false;
    return static_cast<int32_t>(scanDecompressionError);
  }

  uint32_t type_;
  char kind_[17];
  uint32_t count_;
  uint32_t index_;
  uint32_t next_;
  uint32_t dataOffset_;
  uint32_t dataLength_;
  uint32_t scanAnswer_;
  bool endless_;
};

// The triggers that act at once, before the host sees a container.
void fireImmediateTrigger(uint32_t word) {
  if (word == testTriggerSpin) {
    // A volatile counter is a side effect on every turn, so the loop stays.
    volatile uint32_t turns = 0;
    for (;;) turns = turns + 1;
  }
  if (word == testTriggerCrash) __builtin_trap();
}

}  // namespace

bool looksLikeTestContainer(const uint8_t* head, uint32_t length) {
  return hasMagic(head, length, "VXCT") && length >= testContainerHeaderSize;
}

ContainerFormat* newTestContainerFormat(const uint8_t* head, uint32_t length) {
  // Fires before anything is allocated. The head's length is not checked here, so
  // looksLikeTestContainer must have accepted it first.
  fireImmediateTrigger(readLe32(head + 8));
  ContainerFormat* format = makeContainerFormat<TestContainerFormat>();
  if (format != nullptr) static_cast<TestContainerFormat*>(format)->setHead(head);
  return format;
}

bool looksLikeTestPacked(const uint8_t* head, uint32_t length, uint32_t size) {
  // The header length is tested before the subtraction, which would wrap for a smaller size. Bytes
  // after the packed body are allowed.
  return hasMagic(head, length, "VXPK") && length >= testPackedHeaderSize &&
         readLe32(head + 4) <= size - testPackedHeaderSize;
}

ScanResult unpackTestPacked(ByteSource* source, ExtractSink* sink) {
  uint8_t header[testPackedHeaderSize];
  if (readSource(source, 0, header, sizeof header) != static_cast<int32_t>(sizeof header)) {
    return scanReadError;
  }
  return copyToSink(source, testPackedHeaderSize, readLe32(header + 4), testPackedKey, sink);
}
