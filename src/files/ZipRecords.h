#pragma once

#include <cstddef>
#include <cstdint>

// The signatures and fixed sizes of the ZIP records the unpackers read
// (fields follow in little-endian order: files/LittleEndian.h).
namespace ziprecords {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;  // of the Zip64 end record
constexpr std::uint32_t kEnd64Signature = 0x06064b50;

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 65535;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kEnd64RecordSize = 56;

}  // namespace ziprecords
