/*
 * Converts script variables to and from the flat record that is saved, before compression. The
 * encoders write type, dimensions, data size and data. Loading takes two steps:
 * read_variable_record checks the bytes and fills a separate VariableRecord, and only after it
 * returns 0 may apply_variable_record move the values into the target. Both calls must get the
 * same target and the same `whole`, because the second relies on the type and shape checks of the
 * first.
 */
#include "persistence/variable_records.h"

#include <bit>
#include <cstring>

#include "base/bytes.h"

namespace kestro {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  store_le32(out.data() + at, v);
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
  const size_t at = out.size();
  out.resize(at + 8);
  store_le64(out.data() + at, v);
}

// The data of elements [first, first + count) of the slot, after its data size.
void put_data(std::vector<uint8_t>& out, const VariableSlot& slot, size_t first, size_t count) {
  // The size is not known until the elements are written, so a 0 holds its place and is
  // overwritten at the end. Texts "ab" and "" make 4 + 2 + 4 = 10.
  const size_t size_at = out.size();
  put32(out, 0);
  for (size_t i = first; i < first + count; ++i) {
    switch (slot.type) {
      case VariableType::integer:
        put64(out, uint64_t(slot.integers[i]));
        break;
      case VariableType::real:
        put64(out, std::bit_cast<uint64_t>(slot.reals[i]));
        break;
      default: {
        const std::string& t = slot.texts[i];
        put32(out, uint32_t(t.size()));
        out.insert(out.end(), t.begin(), t.end());
      }
    }
  }
  store_le32(out.data() + size_at, uint32_t(out.size() - size_at - 4));
}

size_t stored_elements(const VariableSlot& slot) {
  switch (slot.type) {
    case VariableType::integer:
      return slot.integers.size();
    case VariableType::real:
      return slot.reals.size();
    case VariableType::text:
      return slot.texts.size();
    default:
      return 0;
  }
}

}  // namespace

std::vector<uint8_t> encode_whole_variable(const VariableSlot& slot) {
  std::vector<uint8_t> out;
  put32(out, uint32_t(slot.type));
  put32(out, slot.dimension_count);
  for (int i = 0; i < slot.dimension_count; ++i) put32(out, uint32_t(slot.dimensions[size_t(i)]));
  // A negative element_count counts as 0, and the array's real length caps it, so put_data does
  // not read past the end.
  const size_t count =
      std::min(size_t(std::max<int64_t>(slot.element_count, 0)), stored_elements(slot));
  put_data(out, slot, 0, count);
  return out;
}

std::vector<uint8_t> encode_variable_element(const VariableSlot& slot, int64_t element) {
  std::vector<uint8_t> out;
  put32(out, uint32_t(slot.type));
  put32(out, 0);
  // An element outside the variable still gives a record, with a data size of 0, which the reader
  // accepts as holding no value.
  if (element >= 0 && size_t(element) < stored_elements(slot))
    put_data(out, slot, size_t(element), 1);
  else
    put_data(out, slot, 0, 0);
  return out;
}

int read_variable_record(std::span<const uint8_t> raw, const VariableSlot& target, bool whole,
                         VariableRecord& out) {
  ByteReader r(raw);
  const int32_t type = int32_t(r.u32());
  if (r.failed() || type < 1 || type > 3) return kErrorMalformedRecord;
  if (VariableType(type) != target.type) return kErrorSavedTypeMismatch;
  const int32_t n = int32_t(r.u32());
  if (r.failed() || n < 0 || n > kMaxSavedDimensions) return kErrorMalformedRecord;
  // Without dimensions the product stays 1, the single value of a scalar or element; sizes 3 and 4
  // make 12.
  int64_t count = 1;
  for (int i = 0; i < n; ++i) {
    const int32_t size = int32_t(r.u32());
    // Each size is at least 1 and the product stays within what a variable may hold, so the
    // element arrays below never grow past the store's own limit.
    if (size < 1 || (count *= size) > kMaxElements) return kErrorMalformedRecord;
    out.dimensions[size_t(i)] = size;
  }
  const int32_t data_size = int32_t(r.u32());
  if (r.failed()) return kErrorMalformedRecord;
  // The unsigned comparison also catches negative sizes: -1 becomes 4294967295.
  if (uint32_t(data_size) > uint32_t(kMaxSavedDataSize)) return kErrorSavedRecordTooLarge;
  if (whole) {
    if (n != target.dimension_count) return kErrorSavedDimensionCount;
    for (int i = 0; i < n; ++i)
      if (out.dimensions[size_t(i)] != target.dimensions[size_t(i)])
        return kErrorSavedDimensionSizes;
  } else if (n != 0) {
    return kErrorSavedDimensionCount;
  }
  // An element record may hold no value at all (it was saved from outside its variable).
  if (!whole && data_size == 0) count = 0;
  // Bytes left over after the data are refused just as missing ones are, so the size must match
  // exactly.
  if (size_t(data_size) != r.remaining()) return kErrorMalformedRecord;
  out.type = VariableType(type);
  out.dimension_count = n;
  if (out.type != VariableType::text) {
    // 12 numbers need exactly 96 bytes. With this settled first, the arrays are sized only for
    // data that is there and the reads below cannot run short.
    if (int64_t(data_size) != count * 8) return kErrorMalformedRecord;
    if (out.type == VariableType::integer) {
      out.integers.resize(size_t(count));
      for (auto& v : out.integers) v = int64_t(r.u64());
    } else {
      out.reals.resize(size_t(count));
      for (auto& v : out.reals) v = std::bit_cast<double>(r.u64());
    }
    return 0;
  }
  // Every text costs at least its 4-byte length, so a count the data cannot hold is refused
  // before any text is made.
  if (count * 4 > int64_t(data_size)) return kErrorMalformedRecord;
  out.texts.resize(size_t(count));
  for (auto& t : out.texts) {
    const uint32_t length = r.u32();
    // Compared with what is left before the bytes are taken. A length that leaves too little for
    // later texts makes a later turn fail.
    if (r.failed() || length > r.remaining()) return kErrorMalformedRecord;
    if (length > kMaxTextLength) return kSavedTextTooLong;
    const std::span<const uint8_t> bytes = r.bytes(length);
    t.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Texts that end before the data does are refused too.
  return r.remaining() == 0 && !r.failed() ? 0 : kErrorMalformedRecord;
}

void apply_variable_record(VariableRecord&& record, VariableSlot& target, bool whole,
                           int64_t element) {
  // Only the values move, replacing the whole array; the dimensions were already found equal by
  // read_variable_record.
  if (whole) {
    switch (record.type) {
      case VariableType::integer:
        target.integers = std::move(record.integers);
        break;
      case VariableType::real:
        target.reals = std::move(record.reals);
        break;
      default:
        target.texts = std::move(record.texts);
    }
    return;
  }
  if (element < 0 || element >= target.element_count) return;
  const size_t e = size_t(element);
  switch (record.type) {
    case VariableType::integer:
      // A record without a value leaves the element as it was.
      if (!record.integers.empty() && e < target.integers.size())
        target.integers[e] = record.integers[0];
      break;
    case VariableType::real:
      if (!record.reals.empty() && e < target.reals.size()) target.reals[e] = record.reals[0];
      break;
    default:
      if (!record.texts.empty() && e < target.texts.size())
        target.texts[e] = std::move(record.texts[0]);
  }
}

const char* value_type_name(VariableType type) {
  switch (type) {
    case VariableType::integer:
      return "integer";
    case VariableType::real:
      return "real";
    case VariableType::text:
      return "text";
    default:
      return "undeclared";
  }
}

}  // namespace kestro
