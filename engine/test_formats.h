// Two small formats that exist for the tests of the host.
//
// The packed file ("VXPK", u32 payload length, payload bytes each XORed with
// 0x5A) makes the engine ask the host whether packed files are to be looked
// into before it unpacks them; its raw bytes hide what it holds.
//
// The test container ("VXCT") states everything the engine answers for it,
// so that a test can produce every container type class and every ScanResult
// bit: u32 type code at 4, u32 OpenContainer answer at 8, u32 entry count at
// 12, a NUL-padded kind name of 16 bytes at 16; from byte 32 the entries,
// each u32 NextEntry answer, u32 ScanEntry answer (0: the data is scanned),
// u32 unpacked size, u32 packed size (both as stated, whatever the data),
// u32 name length (below 512), the name, u32 data length, the data.
//
// Test triggers, for the host's tests of stuck and dying scans, are test
// containers with one of these words in place of the OpenContainer answer:
// "endless" is opened normally but its entry list starts over after the
// last entry, so the walk ends only when the host stops it between entries;
// "spin" loops in the engine itself as soon as the container is recognised,
// where nothing of the host can end it; "crash" executes an illegal
// instruction there, which ends the process with SIGILL.
#ifndef VEXOR_ENGINE_TEST_FORMATS_H
#define VEXOR_ENGINE_TEST_FORMATS_H

#include <stdint.h>

#include "byte_source.h"
#include "container_format.h"
#include "engine_interface.h"

const uint32_t testPackedHeaderSize = 8;
const uint8_t testPackedKey = 0x5A;
const uint32_t testContainerHeaderSize = 32;
const uint32_t testTriggerEndless = 0x7E570001;
const uint32_t testTriggerSpin = 0x7E570002;
const uint32_t testTriggerCrash = 0x7E570003;

bool looksLikeTestContainer(const uint8_t* head, uint32_t length);
ContainerFormat* newTestContainerFormat(const uint8_t* head, uint32_t length);

bool looksLikeTestPacked(const uint8_t* head, uint32_t length, uint32_t size);
// The payload of a packed file, unpacked into the sink: 0 or ScanResult bits.
ScanResult unpackTestPacked(ByteSource* source, ExtractSink* sink);

#endif
