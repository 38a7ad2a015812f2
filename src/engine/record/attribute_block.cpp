/*
 * Converts attribute blocks between bytes and text references, entry i at byte TextRefSize * i,
 * and loads them by reference.
 */
#include "engine/record/attribute_block.h"

#include <cstdlib>

#include "engine/database.h"
#include "engine/store/packed_block.h"

void DecodeAttributeBlock(const AttributeBlockBytes& bytes, AttributeBlock& block) {
  for (int i = 0; i < AttributeEntries; ++i) block.entries[i] = ReadTextRef(bytes.data() + TextRefSize * i);
}

void EncodeAttributeBlock(const AttributeBlock& block, AttributeBlockBytes& bytes) {
  for (int i = 0; i < AttributeEntries; ++i) WriteTextRef(bytes.data() + TextRefSize * i, block.entries[i]);
}

bool LoadAttributeBlock(Database& db, std::int32_t reference, AttributeBlock& block) {
  AttributeBlockBytes bytes{};
  // Emptied before the checks, so a failed load leaves no old entries behind.
  block = AttributeBlock{};
  if (reference == 0) return true;
  // INT32_MIN is tested first because std::abs cannot represent its magnitude; other negative
  // references are judged by theirs.
  if (reference == INT32_MIN || std::abs(reference) < kFileHeaderSize) return false;
  if (ReadPackedBlock(db, reference, bytes) == 0) return false;
  DecodeAttributeBlock(bytes, block);
  return true;
}
