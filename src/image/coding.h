#ifndef D88EXTRACT_IMAGE_CODING_H_
#define D88EXTRACT_IMAGE_CODING_H_

#include <cstdint>

namespace d88 {

// Little-endian fields are assembled byte by byte, whatever the host's byte order.
inline uint32_t DecodeFixed16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

inline uint32_t DecodeFixed32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// And written the same way.
inline void EncodeFixed16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* p, uint32_t value) {
  EncodeFixed16(p, value);
  EncodeFixed16(p + 2, value >> 16);
}

// The format's 32-bit fields are held as signed values; this is the two's-complement reading,
// spelled out so that it does not depend on implementation-defined conversions.
inline int32_t ToSigned32(uint32_t value) {
  return value <= 0x7fffffffu ? static_cast<int32_t>(value) : -static_cast<int32_t>(~value) - 1;
}

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_CODING_H_
