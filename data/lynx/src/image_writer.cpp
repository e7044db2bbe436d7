/*
 * Turns a description into the bytes of a firmware image, and into deliberately broken ones for
 * tests. Both start from the header and data records; write then adds the end record and the
 * checksum, while the malformed variants cut, extend or replace that common part. Nothing is
 * validated here, so the description should be one that parse accepts.
 */
#include "lynx_fwimage/fwimage.h"

namespace lynx_fwimage {

namespace {

// Low byte first on any host: 0x40000001 becomes 01 00 00 40.
void put(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

// The length counts words, not bytes. A record without words would be written as length 0, which
// reads as the end record.
void put_record(std::vector<std::uint8_t>& out, const record& r) {
  put(out, static_cast<std::uint32_t>(r.words.size()));
  put(out, r.address);
  for (const auto word : r.words) put(out, word);
}

// Header and data records.
std::vector<std::uint8_t> body(const description& image) {
  std::vector<std::uint8_t> out;
  put(out, image.header);
  for (const auto& r : image.records) put_record(out, r);
  return out;
}

}  // namespace

// The sum wraps at 32 bits and leaves out header, addresses and lengths: 7, 8, 0xFFFFFFFF, 0 and 1
// give 15.
std::uint32_t checksum_of(const description& image) {
  std::uint32_t sum = 0;
  for (const auto& r : image.records) {
    for (const auto word : r.words) sum += word;
  }
  return sum;
}

std::vector<std::uint8_t> write(const description& image) {
  auto out = body(image);
  put(out, 0);
  put(out, image.entry);
  put(out, image.checksum.value_or(checksum_of(image)));
  return out;
}

std::vector<std::uint8_t> malformed(const description& image, malformation kind) {
  switch (kind) {
    case malformation::first_record_empty: {
      std::vector<std::uint8_t> out;
      put(out, image.header);
      put(out, 0);
      put(out, image.records.empty() ? image.entry : image.records.front().address);
      const auto rest = write(image);
      // Skips the header of the complete image, already written above, so the result is a good
      // image with eight bytes slipped in after its header.
      out.insert(out.end(), rest.begin() + 4, rest.end());
      return out;
    }
    case malformation::four_bytes: {
      auto out = body(image);
      out.resize(4);
      return out;
    }
    case malformation::no_end_record:
      return body(image);
    case malformation::record_past_end: {
      auto out = body(image);
      // Drops the last data word while the length word still counts it. The image needs a record,
      // or the header itself would go.
      out.resize(out.size() - 4);
      return out;
    }
    case malformation::huge_length_word: {
      // 4 x 0x40000001 is 4 in 32 bits: a reader that wraps sees one word.
      std::vector<std::uint8_t> out;
      put(out, image.header);
      put(out, 0x40000001);
      put(out, image.records.empty() ? 0 : image.records.front().address);
      // A reader that wraps takes this as its one data word and the next two words as a regular
      // end record, so it would accept the image.
      put(out, 0);
      put(out, 0);
      put(out, image.entry);
      return out;
    }
    case malformation::truncated_length_word: {
      auto out = body(image);
      out.push_back(0);
      out.push_back(0);
      return out;
    }
  }
  // For a value that is none of the enumerators.
  return {};
}

}  // namespace lynx_fwimage
