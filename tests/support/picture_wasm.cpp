// SPDX-License-Identifier: MIT
// The golden pictures for the unit tests built for WebAssembly and run under
// node, where there is no libpng: the program's own indexed PNGs are read
// here, with node's zlib to inflate them, and a mismatch is written as PNGs
// the same way. Only what the program writes is read: indexed colour, 1 to 8
// bits a pixel, not interlaced.
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/picture.h"

// clang-format off
EM_JS(int, node_zlib, (int deflate, const void* source, int source_size, void* target, int target_capacity), {
  const zlib = require('zlib');
  const data = HEAPU8.subarray(source, source + source_size);
  const result = deflate ? zlib.deflateSync(data, { level: 6 }) : zlib.inflateSync(data);
  if (result.length > target_capacity) return -1;
  HEAPU8.set(result, target);
  return result.length;
});
// clang-format on

namespace zirlep3::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t big_endian(const std::uint8_t* p) {
  // Most significant byte first: 00 00 01 2C gives 300. Each byte is widened before its shift
  // because 0x80 or more shifted by 24 would not fit in an int.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  // The CRC-32 that PNG chunks carry, worked out bit by bit without a table; it starts from all
  // ones and is inverted at the end.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

bool zlib(bool deflate, const Bytes& in, Bytes& out) {
  // A first guess at the result's size: 100 bytes in gives room for 1224. When that is too small
  // node_zlib returns -1, and the whole job runs again with four times the room.
  out.resize(in.size() * 2 + 1024);
  for (;;) {
    const int n = node_zlib(deflate, in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
    if (n >= 0) {
      // Cuts the buffer down to the bytes really produced, as callers use its size as the length
      // of the data.
      out.resize(static_cast<std::size_t>(n));
      return true;
    }
    if (out.size() > (std::size_t{1} << 30)) return false;
    out.resize(out.size() * 4);
  }
}

int paeth(int a, int b, int c) {
  // Picks the neighbour nearest to a + b - c, with ties going to a, then b. For 10, 20 and 12 the
  // estimate is 18, the distances are 8, 2 and 6, and the result is 20.
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The 16 colours as the program writes them, for a written picture.
constexpr std::array<std::uint8_t, 48> kPalette = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0x00, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0xAA,
    0x00, 0xAA, 0xAA, 0x55, 0x00, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55, 0x55, 0xFF, 0x55, 0xFF,
    0x55, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0xFF, 0x55, 0xFF, 0xFF, 0xFF, 0x55, 0xFF, 0xFF, 0xFF};

void chunk(Bytes& png, const char* type, const Bytes& body) {
  const auto size = static_cast<std::uint32_t>(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(size >> shift));
  // Marks the spot after the length, because the checksum covers the type and the body but not the
  // length.
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  const std::uint32_t crc = crc32(png.data() + start, png.size() - start);
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// An 8-bit indexed PNG of the surface.
std::string write_png(const std::string& path, const Surface& s) {
  Bytes raw;
  for (int y = 0; y < s.height; ++y) {
    // Every row starts with its filter type; 0 means the bytes follow unchanged.
    raw.push_back(0);
    raw.insert(raw.end(), s.row(y), s.row(y) + s.width);
  }
  Bytes packed;
  if (!zlib(true, raw, packed)) return "cannot compress";
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header(13, 0);
  for (int i = 0; i < 4; ++i) {
    // Both sizes go in most significant byte first: a width of 640 becomes 00 00 02 80.
    header[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(s.width) >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(s.height) >> (24 - 8 * i));
  }
  // Eight bits a pixel and, next, colour type 3 for indexed. The last three bytes stay 0: standard
  // compression and filtering, no interlacing.
  header[8] = 8;
  header[9] = 3;
  chunk(png, "IHDR", header);
  chunk(png, "PLTE", Bytes(kPalette.begin(), kPalette.end()));
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return out ? std::string() : "cannot write " + path;
}

}  // namespace

std::optional<Surface> read_indexed_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened reads as empty and is turned away here too.
  if (file.size() < 8 || file[1] != 'P' || file[2] != 'N' || file[3] != 'G') return std::nullopt;
  std::uint32_t width = 0, height = 0;
  int depth = 0;
  Bytes idat;
  // A chunk has 12 bytes around its body: length, type and checksum, four each.
  for (std::size_t pos = 8; pos + 12 <= file.size();) {
    const std::uint32_t size = big_endian(&file[pos]);
    if (pos + 12 + size > file.size()) return std::nullopt;
    const std::uint8_t* body = &file[pos + 8];
    const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    if (type == "IHDR") {
      width = big_endian(body);
      height = big_endian(body + 4);
      depth = body[8];
      // Colour type 3 is indexed, and a nonzero last byte would mean interlaced rows, which the
      // loop below cannot put in order.
      if (body[9] != 3 || body[12] != 0) return std::nullopt;
    } else if (type == "IDAT") {
      // The compressed stream may be split over several IDAT chunks, so the bodies are joined
      // before inflating.
      idat.insert(idat.end(), body, body + size);
    }
    pos += 12 + size;
  }
  // Also catches a file without a header chunk, whose width and height are still 0.
  if (width == 0 || height == 0 || width > 65536 || height > 65536 || (depth != 1 && depth != 2 && depth != 4 && depth != 8))
    return std::nullopt;
  Bytes raw;
  if (!zlib(false, idat, raw)) return std::nullopt;
  // Bytes in a packed row, rounded up: 13 pixels of 4 bits are 52 bits, so 7 bytes.
  const std::size_t stride = (width * static_cast<std::size_t>(depth) + 7) / 8;
  // Each row has one filter byte ahead of its pixels; with this many bytes present, src stays
  // inside raw for every row.
  if (raw.size() < (stride + 1) * height) return std::nullopt;
  Surface s(static_cast<int>(width), static_cast<int>(height));
  // Zeros stand in for the row above the first one, as the filters expect.
  Bytes previous(stride, 0), line(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = &raw[y * (stride + 1)];
    for (std::size_t i = 0; i < stride; ++i) {
      // Filters work on whole bytes, and a pixel here is never wider than one, so the left
      // neighbour is one byte back even when it holds several pixels.
      const int a = i >= 1 ? line[i - 1] : 0, b = previous[i], c = i >= 1 ? previous[i - 1] : 0;
      int v = src[1 + i];
      switch (src[0]) {
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += paeth(a, b, c); break;
        default: break;
      }
      // Sums wrap at 256, as the filters require: 200 + 100 is stored as 44.
      line[i] = static_cast<std::uint8_t>(v);
    }
    const int per_byte = 8 / depth;
    // The leftmost pixel sits in the highest bits. At depth 4 a byte 0xA3 is shifted by 4 for the
    // first pixel and by 0 for the second, giving 10 and 3.
    for (std::uint32_t x = 0; x < width; ++x)
      s.row(static_cast<int>(y))[x] = static_cast<std::uint8_t>(
          line[x / per_byte] >> (8 - depth * (static_cast<int>(x % per_byte) + 1)) & ((1 << depth) - 1));
    // The next row's filters refer to the decoded bytes of this row, not to the filtered ones.
    previous = line;
  }
  return s;
}

std::string write_indexed_png(const std::string& path, const Surface& picture) { return write_png(path, picture); }

std::string update_golden(const std::string&, const Surface&) {
  // Never empty, so a comparison run with the update setting fails with this text instead of
  // seeming to have updated anything.
  return "golden pictures are updated by the native build's tests, not here";
}

}  // namespace zirlep3::testing
